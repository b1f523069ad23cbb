// The inline images of one draft key, read at start and written back on every change.
import { useCallback, useRef, useState } from "react";

import type { InlineImage } from "../api";
import { readImages, writeImages, type StoredImage } from "../core/draftKeys";
import { prepareImages } from "./images";

export function useDraftImages(key: string) {
  const [images, setState] = useState<StoredImage[]>(() => readImages(key));
  const latest = useRef(images);
  const setImages = useCallback(
    (next: StoredImage[] | ((prev: StoredImage[]) => StoredImage[])) => {
      const value = typeof next === "function" ? next(latest.current) : next;
      latest.current = value;
      // Written inside the change, not after the render: a reload right after keeps them.
      writeImages(key, value);
      setState(value);
    },
    [key],
  );
  const prepare = useCallback((text: string): Promise<InlineImage[]> => prepareImages(latest.current, text), []);
  return { images, setImages, prepare };
}
