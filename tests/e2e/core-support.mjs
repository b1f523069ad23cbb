// The core pages: the test host with its fixture page, what the first painted frame showed, and the
// fake platform's record of what the core asked of the desktop.
import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

// Runs in every page before its scripts: notes the root's look when the view first enters the
// document, and the texts of the first animation frame that holds the view (the first one painted).
function recordFirstFrame() {
  const texts = () => Object.fromEntries([...document.querySelectorAll("[data-testid]")].map((e) => [e.dataset.testid, e.textContent]));
  new MutationObserver((_, observer) => {
    if (!document.getElementById("root")?.firstChild) return;
    observer.disconnect();
    const html = document.documentElement;
    window.atMount = { dark: html.classList.contains("dark"), zoom: html.style.zoom };
  }).observe(document, { childList: true, subtree: true });
  const look = () => {
    if (document.getElementById("root")?.firstChild) window.firstFrame = texts();
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

// One test host and browser for a test file; each context is a fresh profile (own storage).
export function coreSession() {
  const rig = hostAndBrowser();
  const session = {
    get host() {
      return rig.host;
    },
    get browser() {
      return rig.browser;
    },
    async context({ lang, ...options } = {}) {
      const context = await session.browser.newContext({ ...contextOptions, ...options });
      await context.addInitScript(recordFirstFrame);
      if (lang) await context.addInitScript((code) => localStorage.setItem("ui-lang", code), lang);
      return context;
    },
    // The fixture page, once its view has rendered; `query` "w=thread&id=t1" makes it a pop-out.
    async open(context, query = "") {
      const page = await context.newPage();
      await page.goto(session.host.page("/test/core.html", query));
      await page.waitForSelector("[data-testid=narrow]", { state: "attached" });
      return page;
    },
    async calls() {
      const response = await fetch(`${session.host.base}/test/calls`, { headers: { "X-Token": session.host.token } });
      return response.json();
    },
    async stored() {
      return (await session.host.post("/invoke/get_prefs")).json();
    },
    // Saves run in the background; a test that reads the store waits for the one it expects.
    async waitForStored(check) {
      for (let i = 0; i < 200; ++i) {
        const prefs = await session.stored();
        if (check(prefs)) return prefs;
        await new Promise((r) => setTimeout(r, 25));
      }
      throw new Error(`the stored preferences never matched: ${JSON.stringify(await session.stored())}`);
    },
  };
  return session;
}

export const texts = (page) =>
  page.evaluate(() => Object.fromEntries([...document.querySelectorAll("[data-testid]")].map((e) => [e.dataset.testid, e.textContent])));

export function isPath(url, path) {
  return new URL(url).pathname === path;
}
