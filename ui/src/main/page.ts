// The main window's page made whole: the store, the refresh controller, the search and the action runner.
import { api as realApi, type Api } from "../api";
import { resetContacts } from "../core/contacts";
import { formatTime } from "../core/format";
import { announceUiLanguage } from "../core/i18n";
import type { Prefs } from "../core/prefs";
import { toast } from "../core/toast";
import { createRunner, type Toaster } from "../mailbox/actions/runner";
import type { Page } from "../mailbox/page";
import { realClock, type Clock } from "../mailbox/refresh/clock";
import { createRefresh } from "../mailbox/refresh/controller";
import { createPageStore } from "../mailbox/store";
import { searchOf } from "../search/searchController";

export interface PageOptions {
  api?: Api;
  clock?: Clock;
  prefs: () => Prefs;
  toaster?: Toaster;
}

export function createPage({ api = realApi, clock = realClock, prefs, toaster = toast }: PageOptions): Page {
  const store = createPageStore();
  const refresh = createRefresh({
    api,
    store,
    clock,
    prefs,
    formatTime,
    resetContacts,
    announceLanguage: () => announceUiLanguage(),
  });
  const search = searchOf({ api, store, clock, setSearchText: (text) => refresh.setSearch(text) });
  const runner = createRunner({ api, store, refresh, toast: toaster, mapRemote: (map) => search.mapResults(map) });
  return {
    api,
    store,
    refresh,
    runner,
    clock,
    reloadList: () => refresh.reloadList(),
    openThread: (row, { fromAsk = false } = {}) =>
      store.set({ openThread: row, fromAsk, composer: null, askOpen: false }),
    openComposer: (init) => refresh.openComposer(init),
    goToFolder: (folder) => {
      if (prefs().readingPane === "full") store.set({ openThread: null, composer: null, askOpen: false });
      refresh.changeFolder(folder);
    },
    openSettings: (section, field) => store.set({ mode: "mail", settingsPage: { open: true, section, field } }),
    closeSettings: () => store.set({ settingsPage: { open: false } }),
  };
}
