// Appearance from the first frame: the stored theme and text size, and "system" following the desktop.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession } from "./core-support.mjs";

const session = coreSession();

// Waits until the host was last asked to give the frame this theme (null: the desktop's).
async function frameTheme(expected) {
  const prefix = "plugin:window|set_theme main ";
  let last;
  for (let i = 0; i < 200; ++i) {
    const calls = (await session.calls()).filter((c) => c.startsWith(prefix));
    last = calls.length ? JSON.parse(calls.at(-1).slice(prefix.length)) : undefined;
    if (last?.value === expected) return last;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`the frame theme is ${JSON.stringify(last)}, not ${expected}`);
}

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains("dark"));

async function setPref(page, key, value) {
  await page.evaluate(([k, v]) => window.core.setPref(k, v), [key, value]);
}

describe("appearance", () => {
  test("a stored dark theme and extra-large text apply before the view mounts", async () => {
    const context = await session.context({ colorScheme: "light" });
    const first = await session.open(context);
    await setPref(first, "theme", "dark");
    await setPref(first, "textSize", "xlarge");
    await first.waitForFunction(() => document.documentElement.style.zoom === "1.2");
    await session.waitForStored((prefs) => prefs?.theme === "dark" && prefs?.textSize === "xlarge");
    await first.close();

    const next = await session.open(context);
    assert.deepEqual(await next.evaluate(() => window.atMount), { dark: true, zoom: "1.2" });
    assert.equal(await isDark(next), true);
    assert.deepEqual(await frameTheme("dark"), { label: "main", value: "dark" });
    await context.close();
  });

  test("an emulated dark desktop flips the system theme and leaves a chosen light one", async () => {
    const context = await session.context({ colorScheme: "light" });
    const page = await session.open(context);
    await setPref(page, "theme", "system");
    assert.equal(await isDark(page), false);
    await frameTheme(null);
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));

    await setPref(page, "theme", "light");
    await page.emulateMedia({ colorScheme: "dark" });
    // The media change has been delivered once the page's own query sees it.
    await page.waitForFunction(() => matchMedia("(prefers-color-scheme: dark)").matches);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await isDark(page), false);
    await frameTheme("light");
    await context.close();
  });
});
