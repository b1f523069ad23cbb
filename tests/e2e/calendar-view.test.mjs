// The calendar mode on the real main page: cache then fresh, the permission banner, creating, keys,
// the phone layout, the card's answer, delete and category, and the held "open-calendar".
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { dayAt, localMs, testMoment } from "./clock.mjs";
import { mainSession, waitFor } from "./main-support.mjs";
import { account, answerAtPage, held, signedInSettings } from "./search-support.mjs";

const session = mainSession();
const today = (h, m = 0) => dayAt(0, h, m);

function event(id, patch = {}) {
  return {
    id,
    title: `Įvykis ${id}`,
    start: today(10),
    end: today(11),
    all_day: false,
    start_date: "",
    end_date: "",
    location: "",
    description: "",
    meet: null,
    link: "",
    color: "",
    attendees: [],
    organizer_self: true,
    organizer: "testas@example.org",
    my_response: "",
    recurring: false,
    category: "",
    ...patch,
  };
}

async function open(table, { viewport, prefs } = {}) {
  const context = await session.context(viewport ? { viewport } : {});
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem("bq-mode", "calendar"));
  if (prefs) await session.world.invoke("save_prefs", { prefs: { onboarded: true, ...prefs } });
  const seen = await answerAtPage(page, {
    get_settings: () => signedInSettings(),
    list_accounts: () => ({ active: "main", accounts: [account("main")] }),
    ...table,
  });
  await page.goto(session.world.host.page("/"));
  await page.waitForSelector("[data-calendar-view]");
  return { context, page, seen, sent: (command) => seen.filter((s) => s.command === command).map((s) => s.body) };
}

describe("calendar", () => {
  test("cached events show while the fresh load is held, then the fresh ones", async () => {
    const fresh = held();
    const { context, page } = await open({ cal_events: ({ refresh }) => (refresh ? fresh.promise : [event("cached")]) });
    await page.waitForSelector('[data-event="cached"]');
    fresh.release([event("fresh", { start: today(13), end: today(14) })]);
    await page.waitForSelector('[data-event="fresh"]');
    assert.equal(await page.locator('[data-event="cached"]').count(), 0);
    await context.close();
  });

  test("a permission failure shows the banner; granting signs in and reloads", async () => {
    let granted = false;
    const { context, page, sent } = await open({
      cal_events: ({ refresh }) => {
        if (refresh && !granted) throw "Gmail: 403 [kalendorius-leidimas]";
        return [];
      },
      calendar_login: () => ((granted = true), "testas@example.org"),
    });
    await page.waitForSelector('[data-calendar-problem="permission"]');
    await page.getByRole("button", { name: "Suteikti prieigą" }).click();
    await page.locator("[data-calendar-problem]").waitFor({ state: "detached" });
    assert.equal(sent("calendar_login").length, 1);
    await context.close();
  });

  test("a click on 14:30 opens 14:30-15:30; keys switch views but not inside the editor", async () => {
    const { context, page } = await open({ cal_events: () => [] });
    await page.locator('[data-view-button="day"]').click();
    await page.locator("[data-grid-body]").evaluate((el) => (el.scrollTop = 13 * 48));
    const box = await page.locator("[data-day-column]").first().boundingBox();
    await page.mouse.move(box.x + 20, box.y + 14.5 * 48 + 10);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForSelector("[data-event-editor]");
    assert.equal(await page.locator("[data-editor-start]").getAttribute("data-editor-start"), "14:30");
    assert.equal(await page.locator("[data-editor-end]").getAttribute("data-editor-end"), "15:30");
    await page.getByRole("textbox", { name: "Įvykio pavadinimas" }).press("w");
    assert.equal(await page.getByRole("textbox", { name: "Įvykio pavadinimas" }).inputValue(), "w");
    assert.equal(await page.locator("[data-calendar-view]").getAttribute("data-view"), "day");
    await page.keyboard.press("Escape");
    await page.locator("[data-event-editor]").waitFor({ state: "detached" });
    for (const [key, view] of [
      ["m", "month"],
      ["w", "week"],
      ["d", "day"],
    ]) {
      await page.keyboard.press(key);
      await waitFor(async () => (await page.locator("[data-calendar-view]").getAttribute("data-view")) === view, `the ${view} view`);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem("bq-cal-view")), "day");
    await context.close();
  });

  test("600 px shows the phone day view, and a swipe goes to the next day", async () => {
    const { context, page } = await open({ cal_events: () => [] }, { viewport: { width: 600, height: 800 } });
    await page.waitForSelector('[data-calendar-view][data-phone][data-view="day"]');
    await page.waitForSelector("[data-week-strip]");
    const before = await page.locator("[data-day-column]").getAttribute("data-day-column");
    const grid = page.locator("[data-grid-body]");
    const b = await grid.boundingBox();
    await grid.dispatchEvent("pointerdown", { clientX: b.x + 400, clientY: b.y + 100, button: 0, pointerId: 1 });
    await grid.dispatchEvent("pointerup", { clientX: b.x + 200, clientY: b.y + 110, button: 0, pointerId: 1 });
    await waitFor(async () => (await page.locator("[data-day-column]").getAttribute("data-day-column")) !== before, "the next day");
    await context.close();
  });

  test("RSVP, a guest's delete declines first, a category sets its colour id", async () => {
    // Under way at the moment, so it has not ended and this week's view holds a part of it.
    const guest = event("g1", {
      organizer_self: false,
      my_response: "needsAction",
      start: testMoment - 1_800_000,
      end: testMoment + 3_600_000,
      attendees: [
        { email: "boss@example.org", name: "Vadovas", response: "accepted", me: false, organizer: true },
        { email: "testas@example.org", name: "", response: "needsAction", me: true, organizer: false },
      ],
    });
    const { context, page, sent } = await open(
      {
        cal_events: () => [guest],
        cal_rsvp: ({ response }) => ({ ...guest, my_response: response }),
        cal_set_color: ({ color, category }) => ({ ...guest, color, category }),
        cal_delete: () => null,
      },
      { prefs: { calCategories: [{ id: "k1", name: "Klientai", color: "#4a86e8" }] } },
    );
    await page.locator('[data-view-button="week"]').click();
    await page.locator('[data-event="g1"]').first().click();
    await page.getByRole("button", { name: "Taip" }).click();
    await waitFor(() => sent("cal_rsvp").length === 1, "the answer");
    assert.deepEqual(sent("cal_rsvp")[0], { id: "g1", response: "accepted" });
    await page.locator('[data-event="g1"]').first().click();
    await page.getByRole("button", { name: "Kategorija", exact: true }).click();
    await page.locator('[data-category-choice="k1"]').click();
    await waitFor(() => sent("cal_set_color").length === 1, "the category");
    assert.deepEqual(sent("cal_set_color")[0], { id: "g1", color: "1", category: "k1" });
    await page.locator('[data-event="g1"]').first().click();
    await page.getByRole("button", { name: "Ištrinti" }).first().click();
    assert.ok(await page.locator("[data-notify-box]").isChecked());
    await page.locator("[data-delete-confirm]").getByRole("button", { name: "Ištrinti" }).click();
    await waitFor(() => sent("cal_delete").length === 1, "the delete");
    assert.deepEqual(sent("cal_rsvp").at(-1), { id: "g1", response: "declined" });
    assert.deepEqual(sent("cal_delete")[0], { id: "g1", notify: false });
    await page.locator('[data-event="g1"]').first().waitFor({ state: "detached" });
    await context.close();
  });

  test("hiding, renaming and deleting categories persist in the stored preferences", async () => {
    const { context, page } = await open(
      { cal_events: () => [] },
      {
        prefs: {
          calCategories: [
            { id: "k1", name: "Klientai", color: "#4a86e8" },
            { id: "k2", name: "Vidiniai", color: "#16a766" },
          ],
          calHidden: [],
        },
      },
    );
    const stored = async () => (await session.world.invoke("get_prefs", {})) ?? {};
    const row = (id) => page.locator(`[data-category-row="${id}"]`);
    await row("k1").getByRole("button", { name: "Slėpti" }).click();
    await waitFor(async () => (await stored()).calHidden?.includes("k1"), "the hidden category stored");
    await row("k2").getByText("Vidiniai").dblclick();
    await row("k2").locator("input").fill("Komanda");
    await row("k2").locator("input").press("Enter");
    await waitFor(async () => (await stored()).calCategories?.some((c) => c.name === "Komanda"), "the new name stored");
    await row("k1").hover();
    await row("k1").getByRole("button", { name: "Kategorijos veiksmai" }).click();
    await page.getByRole("menuitem", { name: "Ištrinti" }).click();
    await page.getByRole("menuitem", { name: "Tikrai ištrinti?" }).click();
    await waitFor(async () => {
      const prefs = await stored();
      return prefs.calCategories?.length === 1 && !prefs.calHidden?.includes("k1");
    }, "the deleted category gone from both lists");
    await context.close();
  });

  test('"open-calendar" sent before the view exists is delivered when it mounts', async () => {
    const context = await session.context();
    const page = await context.newPage();
    await answerAtPage(page, { get_settings: () => signedInSettings(), cal_events: () => [] });
    await page.addInitScript(() => localStorage.setItem("bq-mode", "mail"));
    await page.goto(session.world.host.page("/"));
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    const start = localMs(2027, 2, 17, 9);
    await session.world.emit("open-calendar", start, "main");
    await page.waitForSelector("[data-calendar-view]");
    await page.keyboard.press("d");
    await waitFor(async () => (await page.locator("[data-calendar-title]").textContent()).includes("17"), "the delivered day");
    await context.close();
  });
});
