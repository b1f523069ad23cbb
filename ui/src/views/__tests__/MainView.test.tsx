import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";

import { PrefsProvider } from "../../core/prefs";
import { closePreview, openPreview } from "../../preview";
import MainView from "../MainView";
import { searchOf } from "../../search/searchController";
import { startWorld, threadRow } from "../../testing/world";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
});

async function mount(rows: number, answers: Parameters<typeof startWorld>[0] = {}) {
  const list = Array.from({ length: rows }, (_, i) => threadRow(`t${i}`, 1_700_000_000_000 - i * 60_000));
  const w = startWorld({ list_messages: (args) => (args.before ? [] : list), get_prefs: () => ({}), save_prefs: () => null, set_ui_lang: () => null, ...answers });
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
  test("the sidebar marks the current row only while no server results show", async () => {
    const { host, w } = await mount(3, { search_remote: () => ({ items: [threadRow("far", 1_600_000_000_000)], next_page: null }), search_excerpts: () => ({}) });
    const current = () => host.querySelectorAll('[aria-current="page"]').length;
    expect(current()).toBe(1);
    const search = searchOf({ api: w.page.api, store: w.page.store, clock: w.page.clock, setSearchText: (text) => w.page.refresh.setSearch(text) });
    await act(async () => search.apply("sutartis", [], false));
    while (search.get().results === null) await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    expect(current()).toBe(0);
  });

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

  test("the list's separator holds the column-resize cursor and no text selection over the whole page while it drags", async () => {
    const { host } = await mount(3);
    const separator = host.querySelector('[role="separator"][aria-orientation="vertical"]')!;
    await act(async () => void separator.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, clientX: 400 })));
    await act(async () => void window.dispatchEvent(new PointerEvent("pointermove", { clientX: 700 })));
    expect([document.body.style.cursor, document.body.style.userSelect]).toEqual(["col-resize", "none"]);
    await act(async () => void window.dispatchEvent(new PointerEvent("pointerup", { clientX: 700 })));
    expect([document.body.style.cursor, document.body.style.userSelect]).toEqual(["", ""]);
  });

  test("the first-run guide's page can still preview a file", async () => {
    const { w } = await mount(1);
    await act(async () => void w.page.store.set({ onboarding: true }));
    await act(async () => void openPreview({ kind: "local", path: "/tmp/notes.txt" }));
    await vi.waitFor(() => expect(document.querySelector("[data-view=onboarding]")).not.toBeNull());
    expect(document.querySelector("[data-thread-list]")).toBeNull();
    expect(document.querySelector("[data-file-preview]")).not.toBeNull();
    await act(async () => void closePreview());
  });
});
