// The window's toasts and the narrow-screen switch on the fixture page.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession } from "./core-support.mjs";

const session = coreSession();

describe("toasts and width", () => {
  test("four toasts show three, in the theme of the preferences", async () => {
    const context = await session.context({ lang: "en", colorScheme: "light" });
    const page = await session.open(context);
    await page.evaluate(() => window.core.setPref("theme", "dark"));
    await page.evaluate(() => ["One", "Two", "Three", "Four"].forEach((t) => window.core.toast(t)));
    await page.waitForFunction(() => document.querySelectorAll("[data-sonner-toast]").length === 4);
    const shown = page.locator("[data-sonner-toast][data-visible=true]");
    assert.equal(await shown.count(), 3);
    // Measured once the entry transitions have run.
    await page.waitForFunction(() => [...document.querySelectorAll("[data-sonner-toast]")].every((t) => t.dataset.mounted === "true") && document.getAnimations().length === 0);
    const boxes = await shown.evaluateAll((toasts) => toasts.map((t) => t.getBoundingClientRect()).map((r) => ({ top: r.top, bottom: r.bottom })));
    boxes.sort((a, b) => a.top - b.top);
    for (let i = 1; i < boxes.length; i++) assert.ok(boxes[i].top >= boxes[i - 1].bottom, `toast ${i} overlaps the one above it: ${JSON.stringify(boxes)}`);
    assert.equal(await page.locator("[data-sonner-toaster]").getAttribute("data-sonner-theme"), "dark");
    await context.close();
  });

  test("a window narrowed from 700 to 600 pixels turns narrow", async () => {
    const context = await session.context({ viewport: { width: 700, height: 600 } });
    const page = await session.open(context);
    const narrow = page.getByTestId("narrow");
    assert.equal(await narrow.getAttribute("data-narrow"), "false");
    await page.setViewportSize({ width: 600, height: 600 });
    await page.waitForFunction(() => document.querySelector("[data-testid=narrow]").dataset.narrow === "true");
    await context.close();
  });
});
