// Two pages of one origin saving preferences through the real core: no page undoes another's keys.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession, isPath } from "./core-support.mjs";

const session = coreSession();

const setPref = (page, key, value) => page.evaluate(([k, v]) => window.core.setPref(k, v), [key, value]);

async function twoPages() {
  const context = await session.context({ lang: "en" });
  return { context, a: await session.open(context), b: await session.open(context) };
}

describe("preferences on the real core", () => {
  test("a stale page saving another key keeps the first page's key", async () => {
    const { context, a, b } = await twoPages();
    const focus = { until: 1893456000000, pausedLeft: 0, start: 1893454200000, dur: 30, task: "Ataskaita" };
    await setPref(a, "focus", focus);
    await session.waitForStored((prefs) => prefs?.focus?.task === "Ataskaita");
    assert.equal(await b.evaluate(() => window.core.prefs.focus), null, "the second page is stale");
    await setPref(b, "summaryCollapsed", true);
    const stored = await session.waitForStored((prefs) => prefs.summaryCollapsed === true);
    assert.deepEqual(stored.focus, focus);
    await context.close();
  });

  test("two pages saving at the same instant lose no key", async () => {
    const { context, a, b } = await twoPages();
    // Reads wait until both saves are under way: both reads at once, or one read while the other waits its turn.
    const held = [];
    let holding = true;
    const releaseWhenBoth = async () => {
      const waiting = await a.evaluate(async () => (await navigator.locks.query()).pending.length);
      if (held.length === 2 || (held.length === 1 && waiting > 0)) {
        holding = false;
        for (const route of held.splice(0)) await route.continue();
      }
    };
    await context.route(
      (url) => isPath(url, "/invoke/get_prefs"),
      async (route) => {
        if (!holding) return route.continue();
        held.push(route);
        await releaseWhenBoth();
      },
    );
    await Promise.all([setPref(a, "listAvatars", false), setPref(b, "dateHeaders", false)]);
    while (holding) {
      await releaseWhenBoth();
      await a.waitForTimeout(25);
    }
    const stored = await session.waitForStored((prefs) => prefs.listAvatars === false && prefs.dateHeaders === false);
    assert.equal(stored.listAvatars, false);
    await context.close();
  });

  test("a failed save keeps its key for the next one", async () => {
    const context = await session.context({ lang: "en" });
    let failures = 0;
    await context.route(
      (url) => isPath(url, "/invoke/save_prefs"),
      (route) => {
        if (failures++ > 0) return route.continue();
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("disk full") });
      },
    );
    const page = await session.open(context);
    await setPref(page, "listSnippet", false);
    while (failures === 0) await page.waitForTimeout(25);
    await setPref(page, "hoverActions", false);
    const stored = await session.waitForStored((prefs) => prefs.hoverActions === false);
    assert.equal(stored.listSnippet, false);
    await context.close();
  });
});
