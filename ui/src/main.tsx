import { lazy } from "react";

import "./styles.css";
import { boot } from "./startup/boot";

// The main window embeds the reader and composer, so it fetches their module alongside its own.
const MainView = lazy(() => Promise.all([import("./views/MainView"), import("./views/PopoutView")]).then(([main]) => main));
const PopoutView = lazy(() => import("./views/PopoutView"));

boot((route) => (route.view === "popout" ? <PopoutView kind={route.kind} id={route.id} /> : <MainView />), {
  announcesLanguage: (route) => route.view === "main",
});
