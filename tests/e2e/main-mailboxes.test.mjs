// The main window over two real mailboxes: a Gmail account on the fake server and an IMAP account on
// Dovecot. Mail pushed by the IDLE watcher, label colours, drafts, older pages, the Gmail limit, the
// timers, and a bulk action when one mailbox's server is gone.
import assert from "node:assert/strict";
import { connect } from "node:net";
import { before, describe, test } from "node:test";

import { mailDate, testMoment } from "./clock.mjs";
import { isPath, json, mainSession, pauseClock, row, waitFor } from "./main-support.mjs";

const session = mainSession({ imap: true });

const minute = 60_000;
const start = testMoment - 60 * minute;
const imapUser = "alice@brindlet.test";
const gmailLimit = "[gmail-limit] Gmail laikinai riboja užklausas (per daug per minutę). Programa palauks ir bandys vėl.";

function eml({ from = "Ona Onaitė <ona@example.org>", to = "testas@example.org", subject, text, messageId }) {
  return [`From: ${from}`, `To: ${to}`, `Subject: ${subject}`, `Message-ID: <${messageId}@example.org>`, `Date: ${mailDate(testMoment)}`, "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", text].join("\r\n");
}

const seedGmail = (id, thread, subject, at, labels = ["INBOX", "UNREAD"]) =>
  session.world.seedEml(eml({ subject, text: `${subject}: tekstas`, messageId: id }), { id, threadId: thread, internalDate: at, labels });

const rowOf = (page, subject) => page.locator("[data-thread]", { hasText: subject });
const statusLine = (page) => page.locator("[data-status-line]").innerText();
const toastOf = (page, text) => page.locator("[data-sonner-toast]", { hasText: text });
const commands = (sent, command) => sent.filter((s) => s.command === command);

// The main page; `unified` keeps the unified view, the default with two mailboxes.
async function open(prefs = {}, { unified = false, before: prepare } = {}) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, navMoreOpen: true, syncInterval: 0, ...prefs } });
  const context = await session.context();
  if (!unified) await context.addInitScript(() => localStorage.setItem("bq-unified", "0"));
  return { context, ...(await session.open(context, { before: prepare })) };
}

// The start-up sync has finished once the status line says when it looked.
const synced = (page) => waitFor(async () => /^(Atnaujinta|\d+ nauji laiškai ·) \d\d:\d\d$/.test(await statusLine(page)), "the start-up sync");

// True once nothing listens on the port.
const refused = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), resolve(false)));
    socket.once("error", () => resolve(true));
  });

// A request the page sends after everything it sent before: what was not sent by then did not run.
async function mark(page, sent) {
  const name = `mark-${Math.random().toString(36).slice(2)}`;
  await page.evaluate((n) => void fetch(`/invoke/${n}`, { method: "POST" }).catch(() => undefined), name);
  await waitFor(() => sent.some((s) => s.command === name), "the marker request");
}

// The page's own (fake) time of each command it sends and of each answer, from the start of the document.
async function timed(page) {
  await page.addInitScript(() => {
    const begin = performance.now();
    const send = window.fetch;
    window.sentAt = [];
    window.pageTime = () => performance.now() - begin;
    window.fetch = async (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      const command = url.includes("/invoke/") ? url.replace(/^.*\/invoke\/|\?.*$/g, "") : null;
      if (command) window.sentAt.push([command, performance.now() - begin, String(init?.body ?? "")]);
      const answer = await send(input, init);
      if (command) window.sentAt.push([`${command} answered`, performance.now() - begin, String(init?.body ?? "")]);
      return answer;
    };
  });
}
const sentAt = (page) => page.evaluate(() => window.sentAt);
// The paused clock moved on to a time on the same scale as sentAt's.
const runTo = async (page, at) => page.clock.runFor(at - (await page.evaluate(() => window.pageTime())));
// Every command sent is answered: a pass still running on the server would drop the next one.
const answered = (page) =>
  waitFor(async () => {
    const entries = await sentAt(page);
    return entries.filter(([c]) => c.endsWith(" answered")).length * 2 === entries.length;
  }, "every command answered", 800);

let gmailId;
let imapId;

describe("main window over two mailboxes", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    await seedGmail("g1", "tg1", "Pirmas Gmail laiškas", start);
    await seedGmail("g2", "tg2", "Antras Gmail laiškas", start + minute, ["INBOX"]);
    await seedGmail("d1", "td1", "Pirmas juodraštis", start + 2 * minute, ["DRAFT"]);
    await seedGmail("d2", "td2", "Antras juodraštis", start + 3 * minute, ["DRAFT"]);
    await world.invoke("sync", {});
    gmailId = (await world.invoke("list_accounts")).accounts.find((a) => a.email !== "").id;
    const guess = await world.invoke("guess_imap", { email: imapUser });
    await world.invoke("add_imap_account", {
      input: { email: imapUser, name: "Alisa", imap_host: guess.imap_host, imap_port: guess.imap_port, smtp_host: guess.smtp_host, smtp_port: guess.smtp_port, username: imapUser, password: "alice-Vx7-secret" },
    });
    imapId = (await world.invoke("list_accounts")).accounts.find((a) => a.email === imapUser).id;
    await world.imapSave(imapUser, eml({ subject: "IMAP laiškas", text: "Iš Dovecot", messageId: "i1", to: imapUser }));
    // A start with the IMAP account stored: the IDLE watcher takes it up at once.
    await world.restart();
    await world.invoke("switch_account", { id: gmailId });
  });

  test("mail saved into the IMAP inbox reaches the list through the IDLE watcher, with no sync pressed", async () => {
    const world = session.world;
    await world.invoke("switch_account", { id: imapId });
    // Nothing else holds a connection now: a user on Dovecot is the watcher.
    await waitFor(async () => (await world.doveadm("who")).stdout.includes(imapUser), "the IDLE watcher on Dovecot");
    const { context, page, sent } = await open();
    await rowOf(page, "IMAP laiškas").waitFor({ timeout: 20_000 });
    await synced(page);
    const syncs = commands(sent, "sync").length;
    await world.imapSave(imapUser, eml({ subject: "Atėjo per IDLE", text: "Naujas", messageId: "i2", to: imapUser }));
    await rowOf(page, "Atėjo per IDLE").waitFor({ timeout: 20_000 });
    // With syncInterval 0 neither a timer nor a focus syncs: the watcher's event did.
    assert.ok(commands(sent, "sync").length > syncs, "a silent sync after the event");
    await context.close();
    await world.invoke("switch_account", { id: gmailId });
  });

  test("a palette colour for a label reaches label_color in lower case; a custom colour stays local", async () => {
    const world = session.world;
    const label = await world.invoke("create_label", { name: "Spalvota" });
    const { context, page, sent } = await open({ labelsOpen: true });
    // The row's menu sits beside its button and shows under the pointer.
    const labelRow = page.locator(`[data-drag-kind="label"][data-drag-id="${label.id}"]`).locator("xpath=..");
    await labelRow.hover();
    await labelRow.getByRole("button", { name: "Tvarkyti žymas" }).click();
    const menu = page.getByRole("menu");
    await menu.getByRole("button", { name: "Mėlyna", exact: true }).click();
    const sentColour = await waitFor(() => commands(sent, "label_color")[0], "label_color");
    assert.deepEqual(JSON.parse(sentColour.body), { id: label.id, color: "#4a86e8" });
    await waitFor(
      async () => (await world.requests()).some((r) => r.method === "PATCH" && r.target.includes(`/labels/${label.id}`) && r.body.includes("#4a86e8")),
      "the colour sent to Gmail",
    );
    await menu.getByLabel("Kita spalva").fill("#123456");
    await waitFor(async () => (await world.invoke("get_prefs")).labelColors?.[label.id] === "#123456", "the custom colour stored");
    await mark(page, sent);
    assert.equal(commands(sent, "label_color").length, 1, "the custom colour is not sent");
    await context.close();
  });

  test("trash in drafts reads Juodraščiai ištrinti · 2 with no undo", async () => {
    const { context, page } = await open();
    await page.locator("[data-sidebar] nav button", { hasText: /^Juodraščiai/ }).click();
    await page.waitForSelector('[data-list-title]:has-text("Juodraščiai")');
    await rowOf(page, "Pirmas juodraštis").click({ modifiers: ["Control"] });
    await rowOf(page, "Antras juodraštis").click({ modifiers: ["Control"] });
    await page.locator("[data-bulk-panel]").getByRole("button", { name: /^Ištrinti/ }).click();
    const toast = toastOf(page, "Juodraščiai ištrinti · 2");
    await toast.waitFor();
    assert.equal(await toast.locator("[data-button]").count(), 0, "no undo button");
    await waitFor(async () => (await rowOf(page, "juodraštis").count()) === 0, "the drafts gone");
    await context.close();
  });

  test("an older page of 19 rows asks fill_folder with its cursor; one of 20 does not", async () => {
    const t0 = testMoment;
    const page0 = Array.from({ length: 30 }, (_, i) => row(`a${i}`, t0 - i * minute));
    const older = (name, n, cursor) => Array.from({ length: n }, (_, i) => row(`${name}${i}`, cursor - (i + 1) * minute));
    // Each page by its cursor, so a reload in between asks the same pages again.
    const page1 = older("b", 20, page0[29].internal_date);
    const page2 = older("c", 19, page1[19].internal_date);
    const pages = new Map([
      [page0[29].internal_date, page1],
      [page1[19].internal_date, page2],
    ]);
    const fills = [];
    const { context, page } = await open({}, {
      before: async (p) => {
        await p.route(
          (url) => isPath(url, "/invoke/list_messages"),
          (route) => {
            const { before: cursor } = JSON.parse(route.request().postData() ?? "{}");
            return route.fulfill(json(cursor == null ? page0 : (pages.get(cursor) ?? [])));
          },
        );
        await p.route(
          (url) => isPath(url, "/invoke/fill_folder"),
          (route) => (fills.push(JSON.parse(route.request().postData())), route.fulfill(json(0))),
        );
      },
    });
    await page.locator('[data-thread="a0"]').waitFor();
    await synced(page);
    const toEnd = () => page.locator("[data-thread-list]").evaluate((el) => (el.scrollTop = el.scrollHeight));
    // Scrolling on may bring the next page before the check: any row of a later page counts too.
    const shown = (...prefixes) => async () => (await toEnd(), (await page.locator(prefixes.map((p) => `[data-thread^="${p}"]`).join(",")).count()) > 0);
    // Rows are appended only after fill_folder answered, so the 20-row page's rows mean it was not asked.
    const askedAt = (cursor) => fills.filter((f) => f.before === cursor).map((f) => f.folder);
    await waitFor(shown("b", "c"), "the 20-row page");
    assert.deepEqual(askedAt(page0[29].internal_date), []);
    await waitFor(shown("c"), "the 19-row page");
    assert.equal(askedAt(page1[19].internal_date).length, 1, JSON.stringify(fills));
    await context.close();
  });

  test("an archive refused by the Gmail limit shows the limit's text and puts the row back", async () => {
    const { context, page } = await open({}, {
      before: (p) =>
        p.route(
          (url) => isPath(url, "/invoke/thread_action"),
          (route) => route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(gmailLimit) }),
        ),
    });
    await rowOf(page, "Antras Gmail laiškas").click();
    await page.getByRole("button", { name: "Archyvuoti (e)" }).click();
    await toastOf(page, "Gmail laikinai riboja užklausas – pabandykite po minutės.").waitFor();
    await rowOf(page, "Antras Gmail laiškas").waitFor();
    await context.close();
  });

  test("with syncInterval 0 no timed sync runs, but the other-accounts pass runs every 120 s", async () => {
    const { context, page, sent } = await open({ syncInterval: 0 }, { before: timed });
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    // The 15 s timer was set when the accounts came, just before the rows: from there time moves only
    // with runFor, and each step is counted in the page's own time.
    await pauseClock(page);
    await synced(page);
    const syncs = commands(sent, "sync").length;
    const others = () => commands(sent, "sync_others").length;
    const accountsAt = (await sentAt(page)).find(([c]) => c === "list_accounts answered")[1];
    const pausedAt = await page.evaluate(() => window.pageTime());
    assert.ok(pausedAt - accountsAt < 14_000, `rows ${pausedAt - accountsAt} ms after the accounts`);
    // Out of the unified view the pass first runs 15 s after the timer was set, then every 120 s.
    await runTo(page, accountsAt + 14_000);
    await mark(page, sent);
    assert.equal(others(), 0, "no pass before 14 s");
    // A pass ends with the accounts' unread counts; one still running would drop the next.
    const firstDone = page.waitForResponse((r) => isPath(r.url(), "/invoke/accounts_unread") && others() === 1);
    await runTo(page, pausedAt + 16_000);
    await waitFor(() => others() === 1, "the first pass");
    await firstDone;
    const firstAt = (await sentAt(page)).find(([c]) => c === "sync_others")[1];
    assert.ok(firstAt - accountsAt >= 15_000, `the first pass ${firstAt - accountsAt} ms after the accounts`);
    await runTo(page, firstAt + 118_000);
    await mark(page, sent);
    assert.equal(others(), 1, "no pass before 120 s");
    await runTo(page, firstAt + 121_000);
    await waitFor(() => others() === 2, "the pass at 120 s");
    await mark(page, sent);
    assert.equal(commands(sent, "sync").length, syncs, "no timed sync");
    await context.close();
  });

  test("in the unified view the other-accounts pass runs with the start-up sync, again after 3 s, then every max(syncInterval, 60) s", async () => {
    // Time stands still from the accounts' answer on, which sets the 3 s timer: on a loaded machine
    // the rows can take longer than that to show.
    let paused = false;
    const pauseAtAccounts = async (p) => {
      await timed(p);
      await p.route(
        (url) => isPath(url, "/invoke/list_accounts"),
        async (route) => {
          if (!paused) await pauseClock(p);
          paused = true;
          await route.continue();
        },
      );
    };
    const { context, page, sent } = await open({ syncInterval: 30 }, { unified: true, before: pauseAtAccounts });
    const log = () => sentAt(page);
    const quiet = () => answered(page);
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    const others = () => commands(sent, "sync_others").length;
    // The start-up sync brings the first pass, which applies the other mailbox's rules; with
    // auto_categorize off it categorises nothing.
    const otherRules = ([c, , body]) => c === "rules_apply answered" && body.includes(imapId);
    await waitFor(async () => (await log()).some(otherRules), "the first pass's rules for the other mailbox");
    await mark(page, sent);
    assert.equal(others(), 1, "one pass with the start-up sync");
    assert.equal(commands(sent, "categorize_inbox").length, 0);
    await page.clock.runFor(3_500);
    await waitFor(() => others() === 2, "the pass after 3 s");
    const entries = await log();
    const accountsAt = entries.find(([c]) => c === "list_accounts answered")[1];
    const timerAt = entries.filter(([c]) => c === "sync_others")[1][1];
    assert.ok(timerAt - accountsAt >= 3000, `the timer's pass ${timerAt - accountsAt} ms after the accounts`);
    await quiet();
    // The next pass is 60 s after the timer's (never 120 s).
    await runTo(page, timerAt + 58_000);
    await mark(page, sent);
    assert.equal(others(), 2, "no pass before 60 s");
    await quiet();
    await runTo(page, timerAt + 61_000);
    await waitFor(() => others() === 3, "the pass 60 s later");
    await context.close();
  });

  // Last: Dovecot does not come back.
  test("with Dovecot stopped a bulk archive over both mailboxes reports 1/3 and reloads", async () => {
    const world = session.world;
    const { context, page, sent } = await open({}, { unified: true });
    const subjects = ["Pirmas Gmail laiškas", "Antras Gmail laiškas", "IMAP laiškas"];
    for (const subject of subjects) await rowOf(page, subject).waitFor({ timeout: 20_000 });
    await synced(page);
    await world.doveadm("stop");
    await waitFor(async () => (await refused(world.mail.imaps_port)) && (await refused(world.mail.imap_port)), "Dovecot gone");
    for (const subject of subjects) await rowOf(page, subject).click({ modifiers: ["Control"] });
    await page.locator("[data-bulk-panel]").getByRole("button", { name: /^Archyvuoti/ }).click();
    await toastOf(page, "Nepavyko atlikti kai kurių veiksmų (1/3)").waitFor({ timeout: 20_000 });
    // The list reloads: the Gmail threads are archived, the IMAP one is back.
    await waitFor(async () => (await rowOf(page, "Gmail laiškas").count()) === 0, "the Gmail rows gone");
    await rowOf(page, "IMAP laiškas").waitFor();
    const action = commands(sent, "threads_action").length;
    assert.ok(action >= 2, "one call per mailbox");
    await context.close();
  });
});
