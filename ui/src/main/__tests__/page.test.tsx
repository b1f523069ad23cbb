import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test } from "vitest";

import { PageStoreProvider, usePageStore, usePageView, type Page, type PageView } from "../../mailbox/page";
import { createPage } from "../page";
import { makePrefDefaults } from "../../core/prefs";
import { threadRow } from "../../testing/world";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
});

// Mounts one view that reports each render and keeps the state it was given.
function mountView(Probe: (props: { seen: (s: PageView) => void }) => null) {
  const page: Page = createPage({ prefs: () => makePrefDefaults("lt") });
  const renders: PageView[] = [];
  const root = createRoot(document.createElement("div"));
  act(() =>
    root.render(
      <PageStoreProvider page={page}>
        <Probe seen={(s) => renders.push(s)} />
      </PageStoreProvider>,
    ),
  );
  unmount = () => act(() => root.unmount());
  const set = (patch: Parameters<Page["store"]["set"]>[0]) => act(() => page.store.set(patch));
  return { page, renders, set };
}

describe("page state per view", () => {
  test("a view renders again only for the fields it read", () => {
    const { renders, set } = mountView(({ seen }) => {
      const s = usePageView();
      seen(s);
      void s.folder;
      if (s.folder === "sent") void s.status;
      return null;
    });
    const cases: [string, Parameters<typeof set>[0], number][] = [
      ["counts, never read", { inboxUnread: 4, folderCounts: { sent: 2 } }, 1],
      ["the read folder", { folder: "drafts" }, 2],
      ["the status, not read yet", { status: "Atnaujinta 10:00" }, 2],
      ["a folder whose render reads the status", { folder: "sent" }, 3],
      ["the status, read from then on", { status: "Atnaujinta 10:05" }, 4],
      ["rows, which a view without rows never reads", { rows: [threadRow("t1", 1)] }, 4],
    ];
    for (const [name, patch, count] of cases) {
      set(patch);
      expect(renders.length, name).toBe(count);
    }
    expect(renders.at(-1)!.status).toBe("Atnaujinta 10:05");
  });

  test("a field first read after the render comes from the store as it is then", () => {
    const { renders, set } = mountView(({ seen }) => {
      seen(usePageView());
      return null;
    });
    set({ status: "Sinchronizuojama…" });
    expect(renders.length).toBe(1);
    // As a click handler would read it, on the state of the last render.
    expect(renders[0].status).toBe("Sinchronizuojama…");
  });

  test("a view with rows renders for every new page of rows, read or not", () => {
    const { renders, set } = mountView(({ seen }) => {
      seen(usePageStore());
      return null;
    });
    set({ rows: [threadRow("t1", 1)] });
    set({ rows: [threadRow("t1", 1), threadRow("t2", 2)] });
    expect(renders.length).toBe(3);
  });
});
