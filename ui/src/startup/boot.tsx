// The start-up sequence of every page, run once when its script loads; it ends in the first render.
import { StrictMode, Suspense, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { ErrorScreen } from "./ErrorScreen";
import { installPointerGuard } from "./pointerGuard";
import { installErrorReporting } from "./reportClientError";
import { routeFromQuery, type Route } from "./route";
import {
  announceUiLanguage,
  initTheme,
  installLinkInterception,
  PrefsProvider,
  startTranslation,
  wrapErrorToast,
} from "./standins";

export interface BootOptions {
  // Views whose own start-up tells the core the interface language (the main window's), so it is sent once.
  announcesLanguage?: (route: Route) => boolean;
}

export function boot(view: (route: Route) => ReactNode, { announcesLanguage }: BootOptions = {}): void {
  const route = routeFromQuery(location.search);
  installErrorReporting(window);
  wrapErrorToast();
  initTheme();
  installPointerGuard(document);
  installLinkInterception();
  if (!announcesLanguage?.(route)) void announceUiLanguage();

  void startTranslation()
    .catch(() => undefined)
    .then(() => {
      createRoot(document.getElementById("root")!).render(
        <StrictMode>
          <PrefsProvider>
            <ErrorScreen>
              <Suspense fallback={null}>{view(route)}</Suspense>
            </ErrorScreen>
          </PrefsProvider>
        </StrictMode>,
      );
    });
}
