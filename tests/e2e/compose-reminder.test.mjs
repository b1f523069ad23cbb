// The reminder window as a page of the test host: its cards, the snooze menu, closing and placement.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { atMoment, contextOptions, testMoment } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

const calls = async () => (await fetch(`${rig.host.base}/test/calls`, { headers: { "X-Token": rig.host.token } })).json();
const json = (value) => ({ status: 200, contentType: "application/json", body: JSON.stringify(value) });

async function waitFor(check, what) {
  for (let i = 0; i < 200; ++i) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The window's page with the core's reminder list answered by the test; dismissing drops a card.
async function openReminders(list) {
  const context = await rig.browser.newContext(contextOptions);
  await atMoment(context);
  await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
  const page = await context.newPage();
  const dismissed = [];
  const snoozed = [];
  await page.route(
    (url) => new URL(url).pathname.startsWith("/invoke/reminder"),
    async (route) => {
      const command = new URL(route.request().url()).pathname.slice("/invoke/".length);
      if (command === "reminders_list") return route.fulfill(json(list.filter((r) => !dismissed.includes(r.id))));
      if (command === "reminder_dismiss") dismissed.push(JSON.parse(route.request().postData()).id);
      if (command === "reminder_snooze") snoozed.push(JSON.parse(route.request().postData()));
      return route.fulfill(json(null));
    },
  );
  await page.goto(rig.host.page("/index.html", "w=reminder"));
  return { context, page, dismissed, snoozed };
}

const meeting = (id, minutesAhead, patch = {}) => {
  const start = testMoment + minutesAhead * 60_000;
  return { id, title: `Susitikimas ${id}`, start, end: start + 1_800_000, location: "Salė 2", link: "", ...patch };
};

// The snooze menu is the window's native menu; the test host's adapter shows its entries in the page.
const menuItems = (page) => page.locator("[data-host-menu] [role=menuitem]");

describe("reminder window", () => {
  test("a meeting 12 minutes ahead offers snoozes of 7, 11 and 12 minutes; dismissing the last card closes the window", async () => {
    const { context, page, dismissed, snoozed } = await openReminders([meeting("r1", 12, { link: "https://meet.example.org/x" })]);
    await page.locator('[data-reminder-card="r1"]').waitFor();
    assert.equal(await page.locator("[data-reminder-header]").count(), 0);
    assert.match(await page.locator("[data-relative]").textContent(), /^Po 1[12] min\.$/);
    assert.equal(await page.getByRole("button", { name: "Prisijungti\u200b" }).count(), 1);
    await page.getByRole("button", { name: /^Atidėti/ }).click();
    const entries = await menuItems(page).evaluateAll((items) => items.map((i) => [i.textContent, Number(i.dataset.menuId)]));
    assert.deepEqual(entries.map(([label]) => label), ["5 min. prieš pradžią", "1 min. prieš pradžią", "Prasidedant"]);
    // The clock may have moved by a minute since the list was made.
    const [first, second, third] = entries.map(([, m]) => m);
    assert.ok([6, 7].includes(first) && second === first + 4 && third === first + 5, JSON.stringify(entries));
    // Below the button, which stays in view.
    const button = await page.getByRole("button", { name: /^Atidėti/ }).boundingBox();
    const menu = await page.locator("[data-host-menu]").boundingBox();
    assert.ok(Math.abs(menu.y - (button.y + button.height)) < 1 && Math.abs(menu.x - button.x) < 1);
    await page.keyboard.press("Escape");
    assert.equal(await menuItems(page).count(), 0);
    assert.deepEqual(snoozed, []);
    await page.getByRole("button", { name: /^Atidėti/ }).click();
    await menuItems(page).nth(1).click();
    await waitFor(() => snoozed.length === 1, "the snooze");
    assert.deepEqual(snoozed[0], { id: "r1", minutes: second });
    await page.getByRole("button", { name: "Uždaryti", exact: true }).click();
    await waitFor(() => dismissed.includes("r1"), "the dismissal");
    await waitFor(async () => (await calls()).some((c) => c.startsWith("plugin:window|close reminder")), "the window closing");
    await context.close();
  });

  test("a day ahead offers the short snoozes only; five cards size the window to the header and three cards at scale 2", async () => {
    await rig.host.post("/test/monitor", { x: 0, y: 0, width: 3840, height: 2160, scale: 2 });
    const list = [meeting("d1", 1440), ...[1, 2, 3, 4].map((n) => meeting(`s${n}`, -2))];
    const { context, page } = await openReminders(list);
    await page.locator('[data-reminder-card="d1"]').waitFor();
    assert.equal(await page.locator("[data-reminder-header]").textContent().then((t) => t.includes("Priminimai: 5")), true);
    await page.getByRole("button", { name: /^Atidėti/ }).first().click();
    const labels = await menuItems(page).allTextContents();
    assert.deepEqual(labels, ["Po 5 min.", "Po 10 min.", "Po 15 min."]);
    await page.keyboard.press("Escape");
    const heights = await page.evaluate(() => {
      const h = (el) => el.getBoundingClientRect().height;
      const cards = [...document.querySelectorAll("[data-reminder-card]")].slice(0, 3);
      return Math.ceil(h(document.querySelector("[data-reminder-header]")) + cards.reduce((s, c) => s + h(c), 0));
    });
    const size = await waitFor(async () => (await calls()).filter((c) => c.startsWith("plugin:window|set_size reminder")).pop(), "the size");
    assert.deepEqual(JSON.parse(size.slice(size.indexOf("{"))).value, { width: 380, height: heights });
    const position = await waitFor(async () => (await calls()).filter((c) => c.startsWith("plugin:window|set_position reminder")).pop(), "the position");
    assert.deepEqual(JSON.parse(position.slice(position.indexOf("{"))).value, { x: 3840 - 392 * 2, y: 2160 - (heights + 12) * 2 });
    await context.close();
  });
});
