// Writes PNGs of the shared kit in light, dark and violet for a person to look at.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node ui/scripts/screenshots.mjs [OUT_DIR]
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";

import { launchBrowser, startTesthost } from "../../tests/e2e/support.mjs";
import { readerShots } from "./screenshots-reader.mjs";

const looks = {
  light: { theme: "light", accent: "neutral" },
  dark: { theme: "dark", accent: "neutral" },
  violet: { theme: "light", accent: "violet" },
};

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node ui/scripts/screenshots.mjs [OUT_DIR]");
  process.exit(2);
}
const out = resolve(process.argv[2] ?? "screenshots");
mkdirSync(out, { recursive: true });

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(() => localStorage.setItem("ui-lang", "en"));
  const page = await context.newPage();
  await page.goto(host.page("/test/core.html"));
  await page.waitForSelector("[data-testid=narrow]", { state: "attached" });
  for (const [name, look] of Object.entries(looks)) {
    await page.evaluate(({ theme, accent }) => {
      window.core.setPref("theme", theme);
      window.core.setPref("accent", accent);
    }, look);
    await page.evaluate(() => window.core.toast.success("Thanks! We got it – we'll reply by email."));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const file = `${out}/kit-${name}.png`;
    await page.screenshot({ path: file, fullPage: true });
    console.log(file);
  }
  await mainShots(browser, `${out}/main`);
  await settingsShots(browser, `${out}/settings`);
  await composeShots(browser, `${out}/compose`);
  for (const file of await readerShots(browser, host, `${out}/reader`)) console.log(file);
  await searchCalendarShots(browser, `${out}/search-calendar`);
  await signInShots(browser, `${out}/sign-in`);
} finally {
  await browser.close();
  host.stop();
}

// The main window on its fixture page: both layouts, the collapsed sidebar, the bulk panel, the
// context menu, the palette, the focus overlay and a sync in progress, light and dark.
async function mainShots(browser, dir) {
  mkdirSync(dir, { recursive: true });
  for (const theme of ["light", "dark"]) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 }, timezoneId: "Europe/Vilnius" });
    await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
    const page = await context.newPage();
    await page.goto(host.page("/test/main.html", "rows=400"));
    await page.waitForSelector("[data-thread=t0]");
    const set = (key, value) => page.evaluate(([k, v]) => window.mainFixture.setPref(k, v), [key, value]);
    const store = (patch) => page.evaluate((p) => window.mainFixture.page.store.set(p), patch);
    const shot = async (name) => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const file = `${dir}/${name}-${theme}.png`;
      await page.screenshot({ path: file });
      console.log(file);
    };
    await set("theme", theme);
    await page.click("[data-thread=t2]");
    await shot("right");
    await set("readingPane", "full");
    await store({ openThread: null });
    await shot("full");
    await set("readingPane", "right");
    await set("sidebarCollapsed", true);
    await shot("collapsed");
    await set("sidebarCollapsed", false);
    await page.click("[data-thread=t1]", { modifiers: ["Control"] });
    await page.click("[data-thread=t4]", { modifiers: ["Control"] });
    await shot("bulk");
    await page.click("[data-thread=t4]", { button: "right" });
    await shot("context-menu");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+k");
    await page.keyboard.type("sinch");
    await shot("palette");
    await page.keyboard.press("Escape");
    await store({ syncing: true, status: "Sinchronizuojama…" });
    await shot("sync");
    await store({ syncing: false, status: "" });
    await set("focus", { until: Date.now() + 25 * 60_000, pausedLeft: 0, start: Date.now(), dur: 25 * 60_000, task: "" });
    await shot("focus");
    await set("focus", null);
    await context.close();
  }
}

// Every settings section, every step of the first-run guide, the overview, the add-mailbox steps and
// the update card, on the main fixture page, light and dark.
async function settingsShots(browser, dir) {
  mkdirSync(dir, { recursive: true });
  const sections = ["account", "general", "language", "privacy", "notifications", "calendar", "appearance", "sorting", "writing", "snippets", "ai", "usage", "shortcuts", "about"];
  const steps = ["welcome", "region", "account", "read", "look", "notify", "links", "ai", "style", "done"];
  for (const theme of ["light", "dark"]) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, timezoneId: "Europe/Vilnius" });
    await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
    const page = await context.newPage();
    await page.goto(host.page("/test/main.html", "rows=40"));
    await page.waitForSelector("[data-thread=t0]");
    await page.evaluate((v) => window.mainFixture.setPref("theme", v), theme);
    const store = (patch) => page.evaluate((p) => window.mainFixture.page.store.set(p), patch);
    const shot = async (name) => {
      await page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 150)));
      const file = `${dir}/${name}-${theme}.png`;
      await page.screenshot({ path: file });
      console.log(file);
    };
    for (const section of sections) {
      await store({ settingsPage: { open: true, section } });
      await page.locator(`[data-section-button=${section}]`).click();
      await shot(`section-${section}`);
    }
    await store({ settingsPage: { open: false } });
    for (const step of steps) {
      await store({ onboarding: false });
      await page.evaluate((s) => localStorage.setItem("bq-onboarding-step", s), step);
      await store({ onboarding: true });
      await page.waitForSelector(`[data-view=onboarding][data-step=${step}]`);
      await shot(`guide-${step}`);
    }
    await page.evaluate(() => localStorage.removeItem("bq-onboarding-step"));
    await store({ onboarding: false });
    await page.waitForSelector("[data-thread=t0]");
    await store({ digestOpen: true });
    await shot("digest");
    await page.keyboard.press("Escape");
    await store({ settingsPage: { open: true, section: "account" } });
    await page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await shot("add-mailbox-pick");
    await page.getByRole("button", { name: /Outlook \/ Microsoft 365/ }).click();
    await shot("add-mailbox-ms");
    await page.getByRole("button", { name: "Atgal" }).click();
    await page.getByRole("button", { name: /Kitas paštas/ }).click();
    await page.locator("[data-server-toggle]").click();
    await shot("add-mailbox-imap");
    await page.keyboard.press("Escape");
    await store({ settingsPage: { open: false } });
    await store({ update: { info: { current: "0.39.174", available: "0.40.0", notes: "## 0.40.0\n- Greitesnė paieška", source_dir: "", source_found: false }, running: false, notes: true, checking: false } });
    await shot("update-card");
    await context.close();
  }
}

// Writing mail: the composer and the scheduled view on the main fixture page, and the reminder
// window with one and with five cards as a page of the test host, light and dark.
async function composeShots(browser, dir) {
  mkdirSync(dir, { recursive: true });
  const now = Date.now();
  const meeting = (id, minutes) => ({ id, title: `Komandos susitikimas ${id}`, start: now + minutes * 60_000, end: now + (minutes + 30) * 60_000, location: "Salė 2", link: "https://meet.example.org/abc" });
  const payload = JSON.stringify({ to: "Ona <ona@example.org>", cc: "", bcc: "", subject: "Ataskaita", body: "Siunčiu ataskaitą.", attachments: ["/home/ona/ataskaita.pdf"] });
  for (const theme of ["light", "dark"]) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 }, timezoneId: "Europe/Vilnius" });
    await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
    const page = await context.newPage();
    const shot = async (p, name) => {
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const file = `${dir}/${name}-${theme}.png`;
      await p.screenshot({ path: file });
      console.log(file);
    };
    await page.goto(host.page("/test/main.html", "rows=40"));
    await page.waitForSelector("[data-thread=t0]");
    await page.evaluate((t) => window.mainFixture.setPref("theme", t), theme);
    const store = (patch) => page.evaluate((p) => window.mainFixture.page.store.set(p), patch);
    await store({ composer: { draftKey: `shot-${theme}`, to: "Ona Onaitė <ona@example.org>", subject: "Susitikimas", body: "Labas,\n\nar tinka rytoj 10 val.?\n\nAčiū" } });
    await page.waitForSelector("[data-composer]");
    await shot(page, "composer");
    await page.getByRole("button", { name: "Įterpti emoji" }).click();
    await page.getByText("Veidukai").waitFor();
    await shot(page, "composer-emoji");
    await page.keyboard.press("Escape");
    const head = "2026-12-14 11:02, Rūta Petraitė <ruta@example.org> rašė:";
    const quoteHtml = '<p>Sveiki,</p><p>siunčiu <b>pasiūlymą</b>:</p><ul><li>dizainas – <b>800 €</b></li><li>programavimas – <b>1 200 €</b></li></ul><p><i>Rūta</i></p>';
    await store({ composer: { draftKey: `shot-quote-${theme}`, to: "ruta@example.org", subject: "Re: Pasiūlymas", body: "Ačiū, tinka.", quote: { from: "quoted", html: quoteHtml, head, text: `${head}\n> Sveiki,` } } });
    await page.locator("[data-quoted-block] button").first().click();
    await page.waitForFunction(() => [...document.querySelectorAll("[data-quoted-block] *")].some((el) => el.shadowRoot?.querySelector("b")));
    await shot(page, "reply-quote");
    await store({ composer: null, folder: "scheduled", scheduled: [{ id: 1, kind: "send", run_at: now + 86_400_000, payload, label: "Kam: Ona" }, { id: 2, kind: "snooze", run_at: now + 3_600_000, payload: "", label: "Atidėta: Sąskaita" }] });
    await page.waitForSelector("[data-scheduled-row]");
    await page.locator("[data-scheduled-row='1'] button").first().click();
    await shot(page, "scheduled");
    for (const count of [1, 5]) {
      const reminder = await context.newPage();
      await reminder.setViewportSize({ width: 380, height: count === 1 ? 170 : 420 });
      const list = Array.from({ length: count }, (_, i) => meeting(`r${i}`, 12 - i * 5));
      await reminder.route((url) => new URL(url).pathname === "/invoke/reminders_list", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(list) }));
      await reminder.route((url) => new URL(url).pathname === "/invoke/get_prefs", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ theme }) }));
      await reminder.goto(host.page("/index.html", "w=reminder"));
      await reminder.waitForSelector("[data-reminder-card]");
      await shot(reminder, `reminder-${count}`);
      await reminder.close();
    }
    await context.close();
  }
}

// Search, Ask-AI, the managers, sign-in codes and the calendar on the main fixture page, light and dark.
async function searchCalendarShots(browser, dir) {
  mkdirSync(dir, { recursive: true });
  for (const theme of ["light", "dark"]) {
    for (const [name, width] of [
      ["desktop", 1400],
      ["phone", 420],
    ]) {
      const context = await browser.newContext({ viewport: { width, height: 860 }, timezoneId: "Europe/Vilnius" });
      await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
      const page = await context.newPage();
      // The fixture's events sit on 14-16 December 2026: the views open on that day.
      await page.clock.setFixedTime(new Date("2026-12-14T11:00:00+02:00"));
      await page.goto(host.page("/test/main.html", "rows=60"));
      await page.waitForSelector("[data-thread=t0]");
      const set = (key, value) => page.evaluate(([k, v]) => window.mainFixture.setPref(k, v), [key, value]);
      const store = (patch) => page.evaluate((p) => window.mainFixture.page.store.set(p), patch);
      const shot = async (what) => {
        await page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 150)));
        const file = `${dir}/${what}-${theme}.png`;
        await page.screenshot({ path: file });
        console.log(file);
      };
      await set("theme", theme);
      if (name === "phone") {
        await store({ mode: "calendar" });
        await page.waitForSelector("[data-calendar-view]");
        await shot("calendar-phone");
        await context.close();
        continue;
      }
      await shot("login-codes");
      await page.getByRole("button", { name: "Išplėstinė paieška" }).click();
      await page.locator('[data-form-field="from"]').fill("Ona");
      await page.getByText("Su priedais", { exact: true }).click();
      await shot("search-form");
      await page.getByRole("button", { name: "Ieškoti", exact: true }).click();
      await shot("search-chips");
      await page.keyboard.press("Escape");
      await store({ askOpen: true });
      await page.locator("[data-ask-field]").fill("Dėl kokios kainos sutarėme?");
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-ask-answer]");
      await page.getByRole("button", { name: "Istorija" }).click();
      await shot("ask");
      await store({ askOpen: false });
      await store({ labels: [{ id: "L1", name: "Projektai", color: "#16a766" }, { id: "L2", name: "Sąskaitos", color: null }] });
      await page.getByRole("button", { name: "Tvarkyti žymas" }).first().click();
      await shot("label-manager");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Naujas aplankas" }).first().click();
      await page.locator("[data-folder-dialog]").getByRole("button", { name: "AI pasiūlymai" }).click();
      await shot("folder-dialog");
      await page.keyboard.press("Escape");
      await store({ mode: "calendar" });
      await page.waitForSelector("[data-calendar-view]");
      for (const key of ["w", "m", "d"]) {
        await page.keyboard.press(key);
        await shot(`calendar-${{ w: "week", m: "month", d: "day" }[key]}`);
      }
      await page.keyboard.press("w");
      await page.locator('[data-event="e2"]').first().click();
      await shot("card");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Naujas įvykis" }).first().click();
      await shot("editor");
      await context.close();
    }
  }
}

// The browser's page after a sign-in, as the core renders it: both outcomes, both languages, light and dark.
async function signInShots(browser, dir) {
  mkdirSync(dir, { recursive: true });
  for (const colorScheme of ["light", "dark"]) {
    const context = await browser.newContext({ viewport: { width: 720, height: 620 }, colorScheme });
    const page = await context.newPage();
    for (const lang of ["lt", "en"])
      for (const ok of [1, 0]) {
        await page.goto(host.page("/test/sign-in-page", `lang=${lang}&ok=${ok}`));
        await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
        const file = `${dir}/${ok ? "ok" : "fail"}-${lang}-${colorScheme}.png`;
        await page.screenshot({ path: file });
        console.log(file);
      }
    await context.close();
  }
}
