import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { mount, unmountAll } from "../../testing/mount";
import { BodyEditor, exportDelayMs } from "../BodyEditor";
import { exportHtml } from "../exportHtml";
import { domToText, domToTextLiteral } from "../textModel";

// Random editor bodies: blocks, lists, breaks, images, formatting and non-breaking spaces.
function randomBody(seed: number): string {
  let state = seed;
  const next = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const words = ["labas", "rytas", "a\u00a0b", "", " ", "\n", "x"];
  const node = (depth: number): string => {
    const pick = next(depth > 3 ? 3 : 10);
    if (pick === 0) return words[next(words.length)];
    if (pick === 1) return "<br>";
    if (pick === 2) return `<img data-token="[📷 p${next(5)}.png]" src="data:,">`;
    const tag = ["div", "p", "b", "i", "blockquote", "ul", "ol", "li", "span", "div"][pick - 3] ?? "div";
    const inner = Array.from({ length: next(4) }, () => node(depth + 1)).join("");
    return tag === "ul" || tag === "ol" ? `<${tag}><li>${inner}</li><li>${node(depth + 1)}</li></${tag}>` : `<${tag}>${inner}</${tag}>`;
  };
  return Array.from({ length: 1 + next(6) }, () => node(0)).join("");
}

describe("the text model's fast walk", () => {
  test("reads every body as the plain walk does, text offsets included", () => {
    for (let seed = 1; seed <= 400; seed++) {
      const el = document.createElement("div");
      el.innerHTML = randomBody(seed);
      const fast: [string, number][] = [];
      const literal: [string, number][] = [];
      const text = domToText(el, (n, at) => fast.push([n.data, at]));
      expect(text, el.innerHTML).toBe(domToTextLiteral(el, (n, at) => literal.push([n.data, at])));
      expect(fast).toEqual(literal);
    }
  });
});

describe("the formatted export while typing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    unmountAll();
    vi.useRealTimers();
  });

  async function editor() {
    const inputs: [string, string][] = [];
    await mount(<BodyEditor id="ed" value="Labas rytas" html="<div><b>Labas</b> rytas</div>" onChange={() => undefined} onInput={(t, h) => inputs.push([t, h])} onHtml={() => undefined} images={[]} setImages={() => undefined} />);
    const area = document.getElementById("ed")!;
    const type = (letters: string) =>
      act(() => {
        area.append(letters);
        area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: letters }));
      });
    return { area, inputs, type, last: () => inputs[inputs.length - 1] };
  }

  test("the text goes out on every key, the export once typing pauses", async () => {
    const { area, inputs, type, last } = await editor();
    const before = inputs.length;
    await type("a");
    await type("s");
    expect(last()[0]).toBe("Labas rytasas");
    expect(inputs.slice(before).every(([, h]) => !h.includes("rytasa"))).toBe(true);
    await act(() => vi.advanceTimersByTime(exportDelayMs));
    expect(last()).toEqual([domToText(area), exportHtml(area)]);
    expect(last()[1]).toContain("rytasas");
  });

  test.each([
    ["leaving the field", (area: HTMLElement) => area.dispatchEvent(new FocusEvent("focusout", { bubbles: true }))],
    ["Ctrl before Enter", (area: HTMLElement) => area.dispatchEvent(new KeyboardEvent("keydown", { key: "Control", ctrlKey: true, bubbles: true }))],
    ["the page going away", () => window.dispatchEvent(new Event("pagehide"))],
  ])("%s brings the export up to date at once", async (_, act1) => {
    const { area, type, last } = await editor();
    await type(" vakaras");
    await act(() => act1(area));
    expect(last()).toEqual(["Labas rytas vakaras", exportHtml(area)]);
    expect(last()[1]).toContain("vakaras");
  });

  // A program killed while the export waited leaves a record whose text is a few keys ahead of it.
  test.each([
    ["a few keys ahead keeps the formatting", "Labas rytas, Jonai", "Labas"],
    ["a different text is shown plain", "Visai kitas laiškas apie ką kita", undefined],
  ])("a stored body %s", async (_, value, bold) => {
    await mount(<BodyEditor id="ed" value={value} html="<div><b>Labas</b> rytas</div>" onChange={() => undefined} onHtml={() => undefined} images={[]} setImages={() => undefined} />);
    const area = document.getElementById("ed")!;
    expect(domToText(area)).toBe(value);
    expect(area.querySelector("b")?.textContent).toBe(bold);
  });

  // As the composer: Escape closes with the message as last rendered.
  function Surface({ onClose }: { onClose: (html: string) => void }) {
    const [html, setHtml] = useState("");
    return (
      <div onKeyDown={(e) => e.key === "Escape" && onClose(html)}>
        <BodyEditor id="ed" value="Labas rytas" html="<div><b>Labas</b> rytas</div>" onChange={() => undefined} onInput={(_, h) => setHtml(h)} onHtml={() => undefined} images={[]} setImages={() => undefined} />
      </div>
    );
  }

  test("Escape right after a key reaches the surface with the export up to date", async () => {
    const closed: string[] = [];
    await mount(<Surface onClose={(h) => closed.push(h)} />);
    const area = document.getElementById("ed")!;
    await act(() => {
      area.append(" vakaras");
      area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: " vakaras" }));
    });
    await act(async () => {
      area.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await Promise.resolve();
    });
    expect(closed).toEqual([exportHtml(area)]);
    expect(closed[0]).toContain("vakaras");
  });
});
