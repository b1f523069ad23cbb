import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test } from "vitest";

import { PrefsProvider } from "../../core/prefs";
import MainView from "../../views/MainView";
import { startWorld, threadRow } from "./world";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
});

async function mount(rows: number) {
  const list = Array.from({ length: rows }, (_, i) => threadRow(`t${i}`, 1_700_000_000_000 - i * 60_000));
  const w = startWorld({ list_messages: (args) => (args.before ? [] : list), get_prefs: () => ({}), save_prefs: () => null, set_ui_lang: () => null });
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => {
    root.render(
      <PrefsProvider store={{ getPrefs: () => Promise.resolve({}), savePrefs: () => Promise.resolve(null) }}>
        <MainView page={w.page} />
      </PrefsProvider>,
    );
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
  unmount = () => act(() => root.unmount());
  return { w, host };
}

describe("main view", () => {
  test("renders the shell with the sidebar's inbox and the rows after start-up", async () => {
    const { host, w } = await mount(30);
    expect(host.querySelector('[data-view="main"]')).not.toBeNull();
    expect(host.textContent).toContain("Gautieji");
    expect(w.named("sync")).toHaveLength(1);
    expect(w.page.store.get().rows).toHaveLength(30);
    expect(host.querySelector("[data-thread-list]")).not.toBeNull();
  });

  test("keys: j opens the first row, x checks it and shows the bulk panel, Escape empties the set", async () => {
    const { host, w } = await mount(5);
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "j", code: "KeyJ" })));
    expect(w.page.store.get().openThread?.thread_id).toBe("t0");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "j", code: "KeyJ" })));
    expect(w.page.store.get().openThread?.thread_id).toBe("t1");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "x", code: "KeyX" })));
    expect(host.querySelector("[data-bulk-panel]")).not.toBeNull();
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape" })));
    expect(w.page.store.get().checked.size).toBe(0);
    expect(w.page.store.get().openThread?.thread_id).toBe("t1");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape" })));
    expect(w.page.store.get().openThread).toBeNull();
  });
});
