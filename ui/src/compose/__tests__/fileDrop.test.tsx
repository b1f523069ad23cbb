import { act, useState } from "react";
import { afterEach, describe, expect, test } from "vitest";

import { startWorld } from "../../testing/world";
import { mount, unmountAll } from "../../testing/mount";
import { addPaths } from "../sendInput";
import { DropOverlay, useFileDrop } from "../surface";

afterEach(unmountAll);

// The composer's wiring: the hook's paths go through the same attach step as the file button.
function Dropped() {
  const [files, setFiles] = useState<string[]>(["/tmp/a.txt"]);
  const dragging = useFileDrop((paths) => setFiles((prev) => addPaths(prev, paths)));
  return (
    <div>
      <p data-files>{files.join("|")}</p>
      {dragging && <DropOverlay text="Paleisk – failai bus pridėti prie laiško" />}
    </div>
  );
}

const overlay = () => document.querySelector("[data-drop-overlay]");
const files = () => document.querySelector("[data-files]")?.textContent;

describe("files dropped from the desktop", () => {
  test("the overlay shows while they hover, leaves with them, and a drop attaches each path once", async () => {
    const { deliver } = startWorld();
    await mount(<Dropped />);
    const send = (kind: string, paths: string[] = []) => act(async () => void deliver("drag-drop", { kind, paths }));
    expect(overlay()).toBeNull();
    await send("enter", ["/tmp/b.txt"]);
    expect(overlay()?.textContent).toBe("Paleisk – failai bus pridėti prie laiško");
    await send("leave");
    expect(overlay()).toBeNull();
    expect(files()).toBe("/tmp/a.txt");
    await send("over", ["/tmp/b.txt"]);
    expect(overlay()).not.toBeNull();
    await send("drop", ["/tmp/b.txt", "/tmp/a.txt", "/tmp/b.txt"]);
    expect(overlay()).toBeNull();
    expect(files()).toBe("/tmp/a.txt|/tmp/b.txt");
    await send("drop", ["/tmp/b.txt"]);
    expect(files()).toBe("/tmp/a.txt|/tmp/b.txt");
  });
});
