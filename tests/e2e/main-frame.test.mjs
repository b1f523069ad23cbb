// The main window's frame on the real core: the error screen after a failed render, and the drag of
// the list's right edge.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { isPath, json, mainSession, row, waitFor } from "./main-support.mjs";

const session = mainSession();

describe("main window frame", () => {
  test("a row the list cannot draw shows the error screen, logs the crash, and Perkrauti brings the mail back", async () => {
    const context = await session.context();
    const listing = (url) => isPath(url, "/invoke/list_messages");
    const { page, sent } = await session.open(context, {
      before: (p) => p.route(listing, (route) => route.fulfill(json([row("broken", testMoment, { subject: { text: "ne tekstas" } })]))),
    });
    // Without a mailbox signed in the start-up lists nothing; a folder's list is asked for on its click.
    const starred = page.getByRole("button", { name: /^Pažymėti/ }).first();
    await starred.click();
    await page.getByRole("heading", { name: "Kažkas nutiko ne taip" }).waitFor();
    assert.ok(await page.getByText("Programa susidūrė su netikėta klaida. Tavo laiškai ir juodraščiai saugūs – perkrauk langą.").isVisible());
    const failure = await page.locator("code").innerText();
    // React's own words, or in its production build the number of that error.
    assert.match(failure, /Objects are not valid as a React child|react\.dev\/errors\/31/);
    const crash = await waitFor(() => sent.map((s) => JSON.parse(s.body ?? "{}")).find((b) => b.level === "crash"), "the crash in the core's log");
    assert.ok(crash.msg.startsWith(`${failure} `), crash.msg);
    assert.equal(await page.locator("[data-list-column]").count(), 0);

    // A build that names no support address offers no report.
    assert.equal(await page.getByRole("button", { name: "Pranešti apie klaidą" }).count(), 0);

    await page.unroute(listing);
    await page.getByRole("button", { name: "Perkrauti" }).click();
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    await starred.click();
    await page.locator("[data-list-title]", { hasText: "Pažymėti" }).waitFor();
    await page.locator("[data-thread-list]", { hasText: "Laiškų nėra" }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Kažkas nutiko ne taip" }).count(), 0);
    await context.close();
  });

  test("dragging the list's edge sets its width within the limits, keeps it over a reload; a double click gives the preset back", async () => {
    await session.world.invoke("save_prefs", { prefs: { onboarded: true } });
    const context = await session.context();
    const { page } = await session.open(context);
    const list = page.locator("[data-list-width]");
    const edge = page.locator('[role=separator][title="Tempk, kad pakeistum plotį (dukart spustelėjus – numatytasis)"]');
    const width = async () => Number(await list.getAttribute("data-list-width"));
    const stored = async () => (await session.world.invoke("get_prefs", {})).listWidthPx;
    assert.equal(await width(), 380);

    const left = (await list.boundingBox()).x;
    const drag = async (toX) => {
      const box = await edge.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(toX, box.y + 100, { steps: 4 });
    };
    // The window is 1400 wide and the sidebar 232: at most 1400 − 232 − 420 = 748, at least 280.
    const cases = [
      { to: left + 500.4, width: 500 },
      { to: left + 1200, width: 748 },
      { to: left + 100, width: 280 },
      { to: left + 456, width: 456 },
    ];
    for (const c of cases) {
      await drag(c.to);
      await waitFor(async () => (await width()) === c.width, `the width following the pointer to ${c.width}`);
      assert.deepEqual(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect]), ["col-resize", "none"]);
      await page.mouse.up();
      await waitFor(async () => (await stored()) === c.width, `listWidthPx ${c.width} stored`);
      assert.deepEqual(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect]), ["", ""]);
      assert.equal(Math.round((await list.boundingBox()).width), c.width);
    }

    await page.reload();
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    assert.equal(await width(), 456);

    await edge.dblclick();
    await waitFor(async () => (await width()) === 380, "the preset width");
    await waitFor(async () => (await stored()) === 0, "listWidthPx 0 stored");
    await context.close();
  });
});
