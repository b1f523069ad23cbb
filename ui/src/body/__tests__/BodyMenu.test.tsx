import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, test, vi } from "vitest";

import { setLinkOpener } from "../../core/linkguard/guard";
import { setTransportForTests } from "../../platform";
import { fakeTransport } from "../../testing/fakeTransport";
import { BodyMenu } from "../BodyMenu";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setLinkOpener(null);
  setTransportForTests(null);
  document.body.innerHTML = "";
});

test("a web image opened in the browser passes the link guard like any link", async () => {
  const fake = fakeTransport(() => null);
  setTransportForTests(fake.transport);
  const guarded = vi.fn();
  setLinkOpener(guarded);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const target = { x: 1, y: 1, image: "https://pics.example/a.png", link: null };
  await act(async () =>
    root.render(<BodyMenu target={target} inline={undefined} onClose={() => {}} onOpenInline={() => {}} onSaveInline={() => {}} />),
  );
  const item = [...document.querySelectorAll("button")].find((b) => b.textContent === "Atidaryti paveikslėlį naršyklėje");
  expect(item).toBeDefined();
  await act(async () => item!.click());
  expect(guarded).toHaveBeenCalledWith({ target: "https://pics.example/a.png", text: "" });
  expect(fake.calls.map((c) => c.cmd)).not.toContain("open_link");
  act(() => root.unmount());
});
