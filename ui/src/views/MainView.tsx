import { useState } from "react";

import { WindowProviders } from "../core/WindowProviders";
import { usePrefs } from "../core/prefs";
import { MainShell } from "../main/MainShell";
import { PageStoreProvider, type Page } from "../mailbox/page";
import { createPage } from "../main/page";

export interface MainViewProps {
  // Tests hand in a page over a fake host and clock.
  page?: Page;
}

export default function MainView({ page: given }: MainViewProps) {
  const prefsContext = usePrefs();
  const prefsRef = useState(() => ({ current: prefsContext.prefs }))[0];
  prefsRef.current = prefsContext.prefs;
  const [page] = useState(() => given ?? createPage({ prefs: () => prefsRef.current }));
  return (
    <WindowProviders linkGuard>
      <PageStoreProvider page={page}>
        <div data-view="main">
          <MainShell />
        </div>
      </PageStoreProvider>
    </WindowProviders>
  );
}
