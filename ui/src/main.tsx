import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";

import "./styles.css";
import { ErrorScreen } from "./startup/ErrorScreen";
import { installPointerGuard } from "./startup/pointerGuard";
import { installErrorReporting } from "./startup/reportClientError";
import { routeFromQuery } from "./startup/route";
import {
  initTheme,
  installLinkInterception,
  PrefsProvider,
  startTranslation,
  wrapErrorToast,
} from "./startup/standins";

// The main window embeds the reader and composer, so it fetches their module alongside its own.
const MainView = lazy(() => Promise.all([import("./views/MainView"), import("./views/PopoutView")]).then(([main]) => main));
const PopoutView = lazy(() => import("./views/PopoutView"));

const route = routeFromQuery(location.search);
installErrorReporting(window);
wrapErrorToast();
initTheme();
installPointerGuard(document);
installLinkInterception();

void startTranslation()
  .catch(() => undefined)
  .then(() => {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <PrefsProvider>
          <ErrorScreen>
            <Suspense fallback={null}>
              {route.view === "popout" ? <PopoutView kind={route.kind} id={route.id} /> : <MainView />}
            </Suspense>
          </ErrorScreen>
        </PrefsProvider>
      </StrictMode>,
    );
  });
