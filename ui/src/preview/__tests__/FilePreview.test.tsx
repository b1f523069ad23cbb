import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, test } from "vitest";

import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { closePreview, FilePreview, openPreview } from "../FilePreview";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | null = null;
afterEach(() => {
  act(() => closePreview());
  cleanup?.();
  document.body.innerHTML = "";
  setTransportForTests(null);
});

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 10))));

test("an HTML attachment shows as its source text, and a slow answer after switching is dropped", async () => {
  let releaseSlow: (v: string) => void = () => undefined;
  const fake = fakeTransport((call: SentCall) => {
    if (call.cmd !== "attachment_data") return null;
    if (call.args.attachmentId === "slow") return new Promise<string>((r) => (releaseSlow = r));
    return b64('<p>Ačiū</p><script>__hostile()</script>');
  });
  setTransportForTests(fake.transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<FilePreview />));
  cleanup = () => act(() => root.unmount());

  await act(async () => openPreview({ kind: "att", messageId: "m", attachmentId: "slow", filename: "seni.txt", mime: "" }));
  await act(async () => openPreview({ kind: "att", messageId: "m", attachmentId: "a", filename: "laiskas.html", mime: "text/html" }));
  await settle();
  await act(async () => releaseSlow(b64("senas tekstas")));
  await settle();
  const text = document.querySelector("[data-preview-text]");
  expect(text?.textContent).toBe("<p>Ačiū</p><script>__hostile()</script>");
  expect(document.querySelector("[data-file-preview] script")).toBeNull();
  expect(document.body.textContent).not.toContain("senas tekstas");
});
