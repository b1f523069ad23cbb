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

export function boot(view: (route: Route) => ReactNode): void {
  const route = routeFromQuery(location.search);
  installErrorReporting(window);
  wrapErrorToast();
  initTheme();
  installPointerGuard(document);
  installLinkInterception();
  void announceUiLanguage();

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
