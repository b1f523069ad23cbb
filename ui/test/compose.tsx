// A test-only page: the body editor alone, with hooks to set its model as the composer would.
import { useRef, useState } from "react";
import { createRoot } from "react-dom/client";

import "../src/styles.css";
import type { StoredImage } from "../src/core/draftKeys";
import { PrefsProvider } from "../src/core/prefs";
import { WindowProviders } from "../src/core/WindowProviders";
import { wordDiff } from "../src/compose/grammarDiff";
import { applyBoundedChange } from "../src/editor/applySpans";
import { BodyEditor } from "../src/editor/BodyEditor";
import { textToHtml } from "../src/editor/textModel";
import { wordsToCheck } from "../src/spell/words";

declare global {
  interface Window {
    editor: {
      set(text: string): void;
      load(html: string, text: string): void;
      text(): string;
      html(): string;
    };
    // The pure parts the editor benchmark times.
    bench: {
      applyBoundedChange: typeof applyBoundedChange;
      textToHtml: typeof textToHtml;
      wordDiff: typeof wordDiff;
      wordsToCheck: typeof wordsToCheck;
    };
  }
}

window.bench = { applyBoundedChange, textToHtml, wordDiff, wordsToCheck };

function Harness() {
  const [value, setValue] = useState("");
  const [load, setLoad] = useState<string | undefined>(undefined);
  const [images, setImages] = useState<StoredImage[]>([]);
  const text = useRef("");
  const html = useRef("");
  window.editor = {
    set: (t) => setValue(t),
    load: (h, t) => {
      setLoad(h);
      setValue(t);
    },
    text: () => text.current,
    html: () => html.current,
  };
  return (
    <BodyEditor
      id="editor"
      value={value}
      html={load}
      onChange={setValue}
      onInput={(t, h) => {
        text.current = t;
        html.current = h;
      }}
      onHtml={(h) => (html.current = h)}
      images={images}
      setImages={setImages}
      placeholder="Laiško tekstas…"
    />
  );
}

createRoot(document.getElementById("root")!).render(
  <PrefsProvider>
    <WindowProviders>
      <div className="p-4" data-testid="ready">
        <Harness />
      </div>
    </WindowProviders>
  </PrefsProvider>,
);
