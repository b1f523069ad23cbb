// The calendar mode and the reader's meeting button on the real core: a Gmail account signed in on the
// fake cloud, events in its Calendar share, mail synced from its Gmail share.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { dayAt, isoDay, isoUtc as iso, localMs, offsetText, testMoment, testZone } from "./clock.mjs";
import { mainSession, waitFor } from "./main-support.mjs";

const session = mainSession();
const eventsRoute = "/calendar/v3/calendars/primary/events";
let address = "";

async function open({ mode, prefs = {}, viewport } = {}) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, ...prefs } });
  const context = await session.context(viewport ? { viewport } : {});
  const page = await context.newPage();
  await page.addInitScript((m) => localStorage.setItem("bq-mode", m), mode);
  await page.goto(session.world.host.page("/"));
  return { context, page };
}

describe("calendar on the core", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    address = (await world.invoke("get_settings", {})).account_email;
    await world.control("calendar/events", {
      event: { summary: "Planavimas", start: { dateTime: iso(testMoment - 600_000) }, end: { dateTime: iso(testMoment + 3_000_000) } },
    });
    const eml = [
      "From: Ona Onaitė <ona@example.org>",
      `To: ${address}`,
      "Cc: Petras <petras@example.org>",
      "Subject: Re: Sutarties aptarimas",
      "Message-ID: <meet1@example.org>",
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=utf-8",
      "",
      "Gal susitikime ketvirtadienį?",
    ].join("\r\n");
    await world.seedEml(eml, { id: "meet1", threadId: "tmeet", labels: ["INBOX", "UNREAD"], internalDate: testMoment - 60_000 });
    await world.invoke("sync", {});
  });

  test("the sidebar shows the account menu and the bottom bar; today's event comes from the Calendar share", async () => {
    const { context, page } = await open({ mode: "calendar" });
    const sidebar = page.locator("[data-calendar-sidebar]");
    await sidebar.locator("[data-today-list]").getByText("Planavimas").waitFor();
    const accountButton = sidebar.getByRole("button", { name: "Pašto dėžutės" });
    assert.match(await accountButton.textContent(), new RegExp(`Kalendorius.*${address.replace(/[.]/g, "\\.")}`));
    await accountButton.click();
    const menu = page.getByRole("menu");
    await menu.getByText("Pašto dėžutės").waitFor();
    assert.equal(await menu.getByRole("menuitem", { name: new RegExp(address.replace(/[.]/g, "\\.")) }).count(), 1);
    await menu.getByRole("menuitem", { name: "Pridėti dėžutę…" }).click();
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    // The bottom bar's settings leave the calendar for the settings page.
    await sidebar.getByRole("button", { name: "Nustatymai" }).click();
    await page.locator("[data-calendar-view]").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("bq-mode")), "mail");
    await context.close();
  });

  test("a collapsed sidebar gives the rail with its bottom bar, whose expand button stores the choice", async () => {
    const { context, page } = await open({ mode: "calendar", prefs: { sidebarCollapsed: true } });
    const rail = page.locator("[data-calendar-rail]");
    await rail.waitFor();
    assert.equal(await rail.getByRole("button", { name: "Naujas įvykis" }).count(), 1);
    await rail.getByRole("button", { name: "Išskleisti šoninę juostą" }).click();
    await page.locator("[data-calendar-sidebar]").waitFor();
    await waitFor(async () => (await session.world.invoke("get_prefs", {}))?.sidebarCollapsed === false, "the expanded sidebar stored");
    await context.close();
  });

  test("the editor's date and time pickers work inside its dialog, and the chosen moment reaches the Calendar share", async () => {
    const before = (await session.world.requests(`POST ${eventsRoute}`)).length;
    const { context, page } = await open({ mode: "calendar" });
    await page.locator("[data-calendar-sidebar]").getByRole("button", { name: "Naujas įvykis" }).click();
    const editor = page.locator("[data-event-editor]");
    await editor.waitFor();
    await editor.getByRole("textbox", { name: "Įvykio pavadinimas" }).fill("Sutarties pasirašymas");
    // The 15th of the month after the editor's first day (late in a month's last day, the next
    // hour is already the next month's), chosen from the month popover drawn above the modal dialog.
    const [year, month] = (await editor.locator("[data-editor-date]").getAttribute("data-editor-date")).split("-").map(Number);
    const day = isoDay(localMs(year, month + 1, 15));
    await editor.getByRole("button", { name: "Data" }).click();
    await page.getByRole("button", { name: "Kitas mėnuo" }).click();
    await page.locator(`[data-day="${day}"]`).click();
    await waitFor(async () => (await editor.locator("[data-editor-date]").getAttribute("data-editor-date")) === day, "the picked day");
    await editor.locator("[data-editor-start] button").click();
    await page.locator('[data-time="09:00"]').click();
    await waitFor(async () => (await editor.locator("[data-editor-end]").getAttribute("data-editor-end")) !== null, "the end follows");
    // The end list counts from the start; a typed time takes the field inside the popover.
    await editor.locator("[data-editor-end] button").click();
    await page.locator('[data-time="10:30"]').getByText("1 val. 30 min.").waitFor();
    await page.keyboard.type("10.45");
    await page.keyboard.press("Enter");
    await waitFor(async () => (await editor.locator("[data-editor-end]").getAttribute("data-editor-end")) === "10:45", "the typed end");
    assert.equal(await editor.locator("[data-editor-start]").getAttribute("data-editor-start"), "09:00");
    // Google answers with the offset of the zone (the fake would echo the local time as sent).
    const offset = offsetText(localMs(year, month + 1, 15, 9));
    await session.world.script(`POST ${eventsRoute}`, {
      status: 200,
      json: { id: "pasirasymas", summary: "Sutarties pasirašymas", start: { dateTime: `${day}T09:00:00${offset}` }, end: { dateTime: `${day}T10:45:00${offset}` } },
    });
    await editor.getByRole("button", { name: "Sukurti" }).click();
    await waitFor(async () => (await editor.count()) === 0 || (await editor.locator("[data-editor-error]").count()) > 0, "the editor's answer");
    assert.equal(await editor.count(), 0, await editor.locator("[data-editor-error]").textContent().catch(() => ""));

    const posted = (await session.world.requests(`POST ${eventsRoute}`)).slice(before);
    assert.equal(posted.length, 1);
    const body = JSON.parse(posted[0].body);
    assert.equal(body.summary, "Sutarties pasirašymas");
    // The page names its zone as its ICU does (Asia/Kolkata may come as the older Asia/Calcutta).
    const zone = (name) => new Intl.DateTimeFormat("en-US", { timeZone: name }).resolvedOptions().timeZone;
    assert.deepEqual({ ...body.start, timeZone: zone(body.start.timeZone) }, { dateTime: `${day}T09:00:00`, timeZone: zone(testZone) });
    assert.deepEqual({ ...body.end, timeZone: zone(body.end.timeZone) }, { dateTime: `${day}T10:45:00`, timeZone: zone(testZone) });
    await context.close();
  });

  test("an all-day event of today sits in the day view's all-day row as in the today list", async () => {
    const today = isoDay(testMoment);
    const next = isoDay(dayAt(1));
    await session.world.control("calendar/events", { event: { id: "konferencija", summary: "Konferencija", start: { date: today }, end: { date: next } } });
    const { context, page } = await open({ mode: "calendar" });
    await page.locator('[data-view-button="day"]').click();
    await page.locator('[data-today-event="konferencija"]').waitFor();
    await page.locator('[data-all-day-row] [data-event="konferencija"]').waitFor();
    assert.equal(await page.locator('[data-grid-body] [data-event="konferencija"]').count(), 0);
    await context.close();
  });

  test('"Sukurti įvykį kalendoriuje" pre-fills the editor from the thread and creates through the core', async () => {
    const link = "https://calendar.google.com/calendar/event?eid=sukurtas";
    await session.world.script(`POST ${eventsRoute}`, { status: 200, json: { id: "sukurtas", htmlLink: link, summary: "Sutarties aptarimas" } });
    const before = (await session.world.requests(`POST ${eventsRoute}`)).length;
    const { context, page } = await open({ mode: "mail" });
    await page.locator('[data-thread="tmeet"]').click();
    await page.waitForSelector('[data-thread-reader="tmeet"] [data-message-card]');
    await page.getByRole("button", { name: "Sukurti įvykį kalendoriuje" }).click();
    const editor = page.locator("[data-event-editor]");
    await editor.waitFor();
    const title = editor.getByRole("textbox", { name: "Įvykio pavadinimas" });
    assert.equal(await title.inputValue(), "Sutarties aptarimas");
    // Opened from a thread: no categories, and the thread's people offered, not yet added.
    assert.equal(await editor.getByRole("combobox", { name: "Kategorija" }).count(), 0);
    await editor.getByRole("button", { name: /Pridėti laiško dalyvius \(2\)/ }).click();
    assert.equal(await editor.locator("[data-editor-guests]").inputValue(), "Ona Onaitė <ona@example.org>, Petras <petras@example.org>");
    await editor.getByRole("button", { name: "Sukurti" }).click();
    await editor.waitFor({ state: "detached" });

    const posted = (await session.world.requests(`POST ${eventsRoute}`)).slice(before);
    assert.equal(posted.length, 1);
    assert.match(posted[0].target, /sendUpdates=all/);
    const body = JSON.parse(posted[0].body);
    assert.equal(body.summary, "Sutarties aptarimas");
    assert.deepEqual(body.attendees.map((a) => a.email).sort(), ["ona@example.org", "petras@example.org"]);
    assert.equal(body.colorId, undefined);

    const calls = (await session.world.calls()).length;
    await page.getByRole("button", { name: "Atidaryti" }).click();
    await waitFor(async () => (await session.world.calls()).slice(calls).includes(`opener.open_url ${link}`), "the event's page opened");
    await context.close();
  });
});
