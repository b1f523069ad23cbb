// Help while writing, on the real core: AI in the composer (the fake cloud's AI share), spelling with
// German from the dictionaries share, and a calendar meeting reaching the reminder window.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { isoUtc as iso, testMoment } from "./clock.mjs";
import { decodedBody, sentMessage } from "./compose-support.mjs";
import { isPath, json, mainSession, waitFor } from "./main-support.mjs";

const session = mainSession();
const chatRoute = "POST /v1/chat/completions";

async function openWith(prefs = {}) {
  const context = await session.context();
  const opened = await session.open(context, {
    before: (p) => p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 0, ...prefs }))),
  });
  await opened.page.getByRole("button", { name: "Naujas laiškas" }).first().click();
  return { context, ...opened };
}

const editor = (page) => page.locator(".body-editor");
async function typeBody(page, text) {
  await editor(page).click();
  await page.keyboard.type(text);
}
const bodyText = (page) => editor(page).innerText();

// The user texts the AI share received, newest last.
async function aiUserTexts() {
  return (await session.world.requests(chatRoute)).map((r) => JSON.parse(r.body).messages.filter((m) => m.role === "user").map((m) => m.content).join("\n"));
}

// The page position of a word in the editor, for a click on it.
const wordBox = (page, word) =>
  editor(page).evaluate((root, w) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.nodeValue.indexOf(w);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + w.length);
      const b = r.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    }
    return null;
  }, word);

const marked = (page) => page.evaluate(() => [...(CSS.highlights.get("bq-spell") ?? [])].map((r) => r.toString()));

describe("writing help", () => {
  before(() => session.world.signInGmail());

  test("AI writes a new message from an instruction, then changes it; Ctrl+Z brings the user's text back", async () => {
    const { world } = session;
    await world.control("ai/answers", { opening: "Tu rašai naują el. laišką", text: "TEMA: Sąskaita Nr. 15\n---\nSveiki,\nprimename apie neapmokėtą sąskaitą." });
    const { context, page } = await openWith();
    await page.getByRole("combobox", { name: "Kam" }).fill("jonas@example.org");
    await page.locator("[data-ai-bar] input").fill("priminti apie sąskaitą Nr. 15");
    await page.locator("[data-ai-bar]").getByRole("button", { name: "Parašyk" }).click();
    await waitFor(async () => (await bodyText(page)).includes("primename apie neapmokėtą sąskaitą."), "the written body");
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Sąskaita Nr. 15");
    assert.match((await aiUserTexts()).at(-1), /priminti apie sąskaitą Nr\. 15/);

    // Now with the user's own text: the instruction changes it, and undo restores it.
    await world.control("ai/answers", { opening: "Tu rašai naują el. laišką", text: "TEMA: x\n---\nLaba diena, Jonai." });
    await editor(page).click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("Labas Jonai");
    await page.locator("[data-ai-bar] input").fill("mandagiau");
    await page.locator("[data-ai-bar]").getByRole("button", { name: "Pakeisk" }).click();
    await waitFor(async () => (await bodyText(page)) === "Laba diena, Jonai.", "the changed body");
    await page.getByText("AI pakeitė tekstą").waitFor();
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Sąskaita Nr. 15", "a subject already there stays");
    assert.match((await aiUserTexts()).at(-1), /Labas Jonai/);
    await editor(page).click();
    await page.keyboard.press("Control+Z");
    await waitFor(async () => (await bodyText(page)) === "Labas Jonai", "the user's text back");
    await context.close();
  });

  test("AI writing a reply in its compose window changes only the new text: the quoted history stays below it and goes out with the message", async () => {
    const { world } = session;
    const quote = "On Mon, 1 Jun 2026 at 10:00 Rūta <ruta@example.org> wrote:\n> Ar gavai sąskaitą?";
    const message = (lines) => ["MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", ...lines].join("\r\n");
    await world.seedEml(message(["From: Rūta <ruta@example.org>", "To: ona@x.lt", "Subject: Sąskaita", "Message-ID: <aq1@example.org>", "", "Ar gavai sąskaitą?"]), {
      id: "aq1", threadId: "taq", labels: ["INBOX"], internalDate: testMoment - 120_000,
    });
    // A reply started elsewhere, its history quoted as text below it.
    await world.seedEml(message(["From: ona@x.lt", "To: Rūta <ruta@example.org>", "Subject: Re: Sąskaita", "In-Reply-To: <aq1@example.org>", "", `Gavau.\r\n\r\n${quote.replace(/\n/g, "\r\n")}`]), {
      id: "aq2", threadId: "taq", labels: ["DRAFT"], internalDate: testMoment - 60_000,
    });
    await world.invoke("sync", {});
    await world.control("ai/answers", { opening: "Tu rašai naują el. laišką", text: "TEMA: Kita tema\n---\nLaba diena, Rūta,\nsąskaitą gavau, ačiū." });
    const { context, page } = await openWith();
    await page.locator('[data-thread="taq"]').click();
    const reply = page.locator('[data-reply-box="taq"]');
    await reply.locator("#reply-box").waitFor();
    await reply.getByRole("button", { name: "Atidaryti atskirame lange" }).click();
    await waitFor(async () => (await world.calls()).some((c) => c.startsWith("windows.create pop-compose-reply_taq ")), "the compose window");
    const pop = await context.newPage();
    const sent = [];
    pop.on("request", (r) => isPath(r.url(), "/invoke/send_email") && sent.push(JSON.parse(r.postData()).input));
    await pop.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 0 })));
    await pop.goto(world.host.page("/index.html", "w=compose&id=reply_taq"));
    const composer = pop.locator('[data-composer="reply:taq"]');
    await composer.locator("[data-ai-bar] input").fill("mandagiau");
    await composer.locator("[data-ai-bar]").getByRole("button", { name: "Pakeisk" }).click();
    await waitFor(async () => (await composer.locator(".body-editor").innerText()).includes("sąskaitą gavau, ačiū."), "the written reply");
    const asked = (await aiUserTexts()).at(-1);
    assert.match(asked, /Gavau\./);
    assert.doesNotMatch(asked, /Ar gavai sąskaitą/, "only the new text goes to the AI");
    assert.match(await composer.locator(".body-editor").innerText(), /wrote:\s*> Ar gavai sąskaitą\?/);
    assert.equal(await composer.locator("[data-composer-subject]").inputValue(), "Re: Sąskaita");

    await composer.locator("[data-send]").click();
    await waitFor(() => sent.length === 1, "send_email");
    assert.equal(sent[0].body, `Laba diena, Rūta,\nsąskaitą gavau, ačiū.\n\n${quote}`);
    const onWire = await waitFor(async () => (await world.requests("POST /gmail/v1/users/me/messages/send")).map(sentMessage).find((m) => m.headers["in-reply-to"] === "<aq1@example.org>"), "the reply on the server");
    const text = decodedBody(onWire.raw);
    assert.match(text, /sąskaitą gavau, ačiū\./);
    assert.match(text, /> Ar gavai sąskaitą\?/);
    await context.close();
  });

  test("a reply drafted by AI follows the chosen tone, and a quick reply sends its instruction", async () => {
    const { world } = session;
    const eml = ["From: Ona Onaitė <ona@example.org>", "To: ona@x.lt", "Subject: Susitikimas", "Message-ID: <ai1@example.org>", "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", "Ar tinka rytoj 10 val.?"].join("\r\n");
    await world.seedEml(eml, { id: "ai1", threadId: "tai", labels: ["INBOX"], internalDate: testMoment - 60_000 });
    await world.invoke("sync", {});
    await world.control("ai/answers", { opening: "Tu rašai el. laiško atsakymą", text: "Sveiki, Ona, tinka." });
    const context = await session.context();
    const { page } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, undoSendSec: 0, quickReplies: [{ name: "Sutinku", body: "Parašyk, kad sutinku" }] }))),
    });
    await page.locator('[data-thread="tai"]').click();
    await page.waitForSelector('[data-thread-reader="tai"] [data-message-card]');
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    const reply = page.locator('[data-reply-box="tai"]');
    await reply.locator("[data-ai-bar]").waitFor();
    await reply.getByRole("combobox", { name: "Tonas" }).selectOption("short");
    await reply.locator("[data-ai-bar]").getByRole("button", { name: "Paruošk" }).click();
    await waitFor(async () => (await reply.locator("#reply-box").innerText()) === "Sveiki, Ona, tinka.", "the drafted reply");
    const asked = (await world.requests(chatRoute)).at(-1);
    const system = JSON.parse(asked.body).messages.find((m) => m.role === "system").content;
    assert.match(system, /labai trumpas – 1–3 sakiniai/);
    assert.match((await aiUserTexts()).at(-1), /Ar tinka rytoj 10 val\.\?/);
    await world.control("ai/answers", { opening: "Tu rašai el. laiško atsakymą", text: "Sveiki, sutinku." });
    await reply.locator("[data-ai-bar]").getByRole("button", { name: "Sutinku" }).click();
    await waitFor(async () => (await reply.locator("#reply-box").innerText()) === "Sveiki, sutinku.", "the quick reply");
    assert.match((await aiUserTexts()).at(-1), /Pakeisk jį pagal mano nurodymą: Parašyk, kad sutinku/);
    await context.close();
  });

  test("grammar fixes are shown as a diff, applied, and undone with \"Atšaukti\"", async () => {
    await session.world.control("ai/answers", { opening: "Tu esi kalbos redaktorius", text: "<tekstas>\nLaba diena, kaip sekasi?\n</tekstas>" });
    const { context, page } = await openWith();
    await typeBody(page, "Laba dena, kaip sekasi?");
    await page.getByRole("button", { name: "Tikrinti rašybą ir gramatiką (AI)" }).click();
    const panel = page.locator("[data-grammar-panel]");
    await panel.waitFor();
    assert.equal(await panel.locator("del").allTextContents().then((t) => t.join("|")), "dena,");
    assert.equal(await panel.locator("ins").allTextContents().then((t) => t.join("|")), "diena,");
    await panel.getByRole("button", { name: "Pritaikyti" }).click();
    await waitFor(async () => (await bodyText(page)) === "Laba diena, kaip sekasi?", "the fixed body");
    await page.getByRole("button", { name: "Atšaukti", exact: true }).click();
    await waitFor(async () => (await bodyText(page)) === "Laba dena, kaip sekasi?", "the body before the fixes");
    await context.close();
  });

  test("a selection is rewritten alone, and Ctrl+Z undoes it", async () => {
    await session.world.control("ai/answers", { opening: "You edit one part of an email", text: "<dalis>\nAntra, trumpesnė.\n</dalis>" });
    const { context, page } = await openWith();
    await typeBody(page, "Pirma dalis lieka. Antra dalis, kurią reikia sutrumpinti.");
    await editor(page).evaluate((root) => {
      const text = root.querySelector("div, p")?.firstChild ?? root.firstChild;
      const from = text.nodeValue.indexOf("Antra");
      const range = document.createRange();
      range.setStart(text, from);
      range.setEnd(text, text.nodeValue.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      root.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      document.dispatchEvent(new Event("selectionchange"));
    });
    await page.getByRole("button", { name: "AI pažymėtam tekstui" }).click();
    await page.locator("[data-rewrite-menu]").getByRole("button", { name: "Trumpiau" }).click();
    await waitFor(async () => (await bodyText(page)) === "Pirma dalis lieka. Antra, trumpesnė.", "the rewritten selection");
    const asked = (await aiUserTexts()).at(-1);
    assert.match(asked, /<dalis>\nAntra dalis, kurią reikia sutrumpinti\.\n<\/dalis>/);
    await editor(page).click();
    await page.keyboard.press("Control+Z");
    await waitFor(async () => (await bodyText(page)) === "Pirma dalis lieka. Antra dalis, kurią reikia sutrumpinti.", "the selection back");
    await context.close();
  });

  test("with German added, German words pass, a misspelling is marked and fixed from its suggestions, and a name joins the own dictionary", async () => {
    const { context, page } = await openWith({ myLangsAdd: ["de"] });
    await waitFor(async () => (await session.world.requests("GET /npm/{id}/{id}")).some((r) => r.target.includes("dictionary-de@3.0.0/index.dic")), "the German dictionary fetched");
    await typeBody(page, "Ich habe gestern einen Fehlr gemacht, sagt Brindletas. ");
    await waitFor(async () => (await marked(page)).length === 2, "two marks");
    assert.deepEqual((await marked(page)).sort(), ["Brindletas", "Fehlr"]);

    const at = await wordBox(page, "Fehlr");
    await page.mouse.click(at.x, at.y, { button: "right" });
    const menu = page.locator("[data-spell-menu]");
    await menu.getByRole("menuitem", { name: "Fehler", exact: true }).click();
    assert.equal(await bodyText(page), "Ich habe gestern einen Fehler gemacht, sagt Brindletas. ");
    await waitFor(async () => (await marked(page)).join() === "Brindletas", "the fixed word unmarked");
    await page.keyboard.press("Control+Z");
    await waitFor(async () => (await bodyText(page)).includes("einen Fehlr gemacht"), "the misspelling back");

    const name = await wordBox(page, "Brindletas");
    await page.mouse.click(name.x, name.y, { button: "right" });
    await menu.getByRole("menuitem", { name: "Įtraukti į žodyną" }).click();
    await waitFor(async () => !(await marked(page)).includes("Brindletas"), "the name unmarked");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("bq-spell-words"))), ["brindletas"]);
    await context.close();
  });

  test("a meeting 12 minutes ahead on the calendar opens the reminder window in the first pass; its menu snoozes, and the emptied window closes", async () => {
    const { world } = session;
    const start = testMoment + 12 * 60_000;
    await world.control("calendar/events", { event: { summary: "Projekto peržiūra", location: "Salė 3", start: { dateTime: iso(start) }, end: { dateTime: iso(start + 1_800_000) } } });
    await world.invoke("save_prefs", { prefs: { onboarded: true, reminderMinutes: 15 } });
    await world.invoke("cal_events", { from: testMoment - 3_600_000, to: testMoment + 86_400_000, refresh: true });
    await world.restart();
    await waitFor(async () => (await world.calls()).some((c) => c.startsWith("windows.create reminder")), "the reminder window");
    const listed = await world.invoke("reminders_list", {});
    assert.deepEqual(listed.map((r) => r.title), ["Projekto peržiūra"]);

    const context = await session.context();
    const page = await context.newPage();
    await page.goto(world.host.page("/index.html", "w=reminder"));
    const card = page.locator("[data-reminder-card]");
    await card.waitFor();
    assert.match(await card.textContent(), /Projekto peržiūra/);
    assert.match(await card.textContent(), /Salė 3/);
    await page.getByRole("button", { name: /^Atidėti/ }).click();
    const items = page.locator("[data-host-menu] [role=menuitem]");
    await items.first().waitFor();
    assert.deepEqual(await items.allTextContents(), ["5 min. prieš pradžią", "1 min. prieš pradžią", "Prasidedant"]);
    await items.first().click();
    await waitFor(async () => (await world.invoke("reminders_list", {})).length === 0, "the snoozed reminder off the list");
    // The list the window reloads is empty, so it closes.
    await waitFor(async () => (await world.calls()).some((c) => c.startsWith("plugin:window|close reminder")), "the window closing");
    await context.close();
  });
});
