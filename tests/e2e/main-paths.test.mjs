// The main window's everyday paths on the real core: a Gmail account on the fake server and an IMAP
// account on Dovecot. New mail after a sync, switching mailboxes and the unified inbox, labels,
// folders and the scheduled folder.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { mailDate, testMoment } from "./clock.mjs";
import { heard, mainSession, waitFor } from "./main-support.mjs";

const session = mainSession({ imap: true });

const minute = 60_000;
const start = testMoment - 60 * minute;
const imapUser = "alice@brindlet.test";

function eml({ from = "Ona Onaitė <ona@example.org>", to = "testas@example.org", subject, text, messageId }) {
  return [`From: ${from}`, `To: ${to}`, `Subject: ${subject}`, `Message-ID: <${messageId}@example.org>`, `Date: ${mailDate(testMoment)}`, "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", text].join("\r\n");
}

const seedGmail = (id, thread, subject, at, labels = ["INBOX", "UNREAD"]) =>
  session.world.seedEml(eml({ subject, text: `${subject}: tekstas`, messageId: id }), { id, threadId: thread, internalDate: at, labels });

// The sidebar row's count, 0 when it shows none.
async function navCount(page, name) {
  const text = await page.locator("[data-sidebar] nav button", { hasText: new RegExp(`^${name}`) }).first().innerText();
  return Number(/(\d+)\s*$/.exec(text)?.[1] ?? 0);
}

const rowOf = (page, subject) => page.locator("[data-thread]", { hasText: subject });

// The main page in the active mailbox; `unified` starts it in the unified view, the default with two mailboxes.
async function open(prefs = {}, { unified = false } = {}) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, navMoreOpen: true, ...prefs } });
  const context = await session.context();
  if (!unified) await context.addInitScript(() => localStorage.setItem("bq-unified", "0"));
  return { context, ...(await session.open(context)) };
}

// Picks a mailbox by its address, or the unified view by "Visos dėžutės".
async function pickMailbox(page, text) {
  await page.getByRole("button", { name: "Pašto dėžutės" }).click();
  const items = page.getByRole("menuitem").filter({ hasText: text });
  await (text === "Visos dėžutės" ? items : items.filter({ hasNotText: "Visos dėžutės" })).click();
}

// The Gmail requests that changed a thread's labels, with their bodies.
const labelWrites = async (thread) =>
  (await session.world.requests()).filter((r) => r.method === "POST" && r.target.includes(`/threads/${thread}/modify`)).map((r) => r.body);

let gmailId;
let gmailEmail;
let imapId;

describe("main window paths", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    await seedGmail("g1", "tg1", "Pirmas Gmail laiškas", start);
    await seedGmail("g2", "tg2", "Antras Gmail laiškas", start + minute, ["INBOX"]);
    await world.invoke("sync", {});
    ({ id: gmailId, email: gmailEmail } = (await world.invoke("list_accounts")).accounts.find((a) => a.email !== ""));
    const guess = await world.invoke("guess_imap", { email: imapUser });
    await world.invoke("add_imap_account", {
      input: { email: imapUser, name: "Alisa", imap_host: guess.imap_host, imap_port: guess.imap_port, smtp_host: guess.smtp_host, smtp_port: guess.smtp_port, username: imapUser, password: "alice-Vx7-secret" },
    });
    imapId = (await world.invoke("list_accounts")).accounts.find((a) => a.email === imapUser).id;
    await world.imapSave(imapUser, eml({ subject: "IMAP laiškas", text: "Iš Dovecot", messageId: "i1", to: imapUser }));
    // The Gmail mailbox stays the active one.
    await world.invoke("switch_account", { id: gmailId });
  });

  test("new mail on the server shows after a sync, with the status line and the inbox count", async () => {
    const { context, page } = await open();
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    const unread = await waitFor(async () => (await navCount(page, "Gautieji")) || null, "the inbox count");
    await seedGmail("g3", "tg3", "Naujas po sinchronizavimo", testMoment);
    await page.locator("[data-sync-button]").click();
    await rowOf(page, "Naujas po sinchronizavimo").waitFor();
    await waitFor(async () => /^1 nauji laiškai · \d\d:\d\d$/.test(await page.locator("[data-status-line]").innerText()), "the status line");
    await waitFor(async () => (await navCount(page, "Gautieji")) === unread + 1, "the count after the sync");
    // A sync that finds nothing leaves the rows and says when it looked.
    await page.locator("[data-sync-button]").click();
    await waitFor(async () => /^Atnaujinta \d\d:\d\d$/.test(await page.locator("[data-status-line]").innerText()), "the quiet status line");
    assert.equal(await rowOf(page, "Naujas po sinchronizavimo").count(), 1);
    await context.close();
  });

  test("while a sync waits on the server the button is disabled and the status says so; g twice and a window focus start no other", async () => {
    const world = session.world;
    const { context, page } = await open();
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    const syncs = [];
    page.on("request", (request) => request.url().includes("/invoke/sync?") || request.url().endsWith("/invoke/sync") ? syncs.push(request.url()) : undefined);
    await world.hold("GET /gmail/v1/users/me/history");
    try {
      await page.locator("[data-sync-button]").click();
      await world.control("wait", { held: 1 });
      await waitFor(async () => (await page.locator("[data-status-line]").innerText()) === "Sinchronizuojama…", "the running status");
      assert.ok(await page.locator("[data-sync-button]").isDisabled());
      await page.locator("[data-status-line]").click();
      await page.keyboard.press("g");
      await page.keyboard.press("g");
      await world.emit("window-focus", null, "main");
      // The focus event and the keys reach the page before the hold is released.
      await heard(page, "window-focus");
    } finally {
      await world.release();
    }
    await waitFor(async () => /^Atnaujinta \d\d:\d\d$/.test(await page.locator("[data-status-line]").innerText()), "the status after the sync");
    assert.ok(await page.locator("[data-sync-button]").isEnabled());
    assert.equal(syncs.length, 1, "one sync while it ran");
    // The same key once the sync is over starts the next one.
    await page.locator("[data-status-line]").click();
    await page.keyboard.press("g");
    await waitFor(async () => syncs.length === 2 || null, "a sync after the first");
    await waitFor(async () => /^Atnaujinta \d\d:\d\d$/.test(await page.locator("[data-status-line]").innerText()), "the status after the second sync");
    await context.close();
  });

  test("the sidebar switches to the IMAP mailbox, mail delivered there shows after imap-changed, and the unified inbox holds both", async () => {
    const { context, page } = await open();
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    const gmailUnread = await waitFor(async () => (await navCount(page, "Gautieji")) || null, "the Gmail inbox count");
    await pickMailbox(page, imapUser);
    await rowOf(page, "IMAP laiškas").waitFor({ timeout: 20_000 });
    assert.equal(await rowOf(page, "Pirmas Gmail laiškas").count(), 0, "only the IMAP mailbox's rows");

    await session.world.imapSave(imapUser, eml({ subject: "Atėjo per IDLE", text: "Naujas", messageId: "i2", to: imapUser }));
    await session.world.emit("imap-changed", imapId, "main");
    await rowOf(page, "Atėjo per IDLE").waitFor({ timeout: 20_000 });
    await waitFor(async () => (await navCount(page, "Gautieji")) === 2, "the IMAP inbox count");

    await pickMailbox(page, "Visos dėžutės");
    await rowOf(page, "Pirmas Gmail laiškas").waitFor({ timeout: 20_000 });
    await rowOf(page, "IMAP laiškas").waitFor();
    assert.match(await page.getByRole("button", { name: "Pašto dėžutės" }).innerText(), /Visos dėžutės/);
    await waitFor(async () => (await navCount(page, "Gautieji")) === gmailUnread + 2, "the unified inbox count");
    // Back to one mailbox: the unified rows go.
    await pickMailbox(page, gmailEmail);
    await waitFor(async () => (await rowOf(page, "IMAP laiškas").count()) === 0, "the Gmail rows alone");
    await context.close();
  });

  test("a label applied from the bulk panel lists the thread in its sidebar folder; removed in the reader, it leaves", async () => {
    const world = session.world;
    await world.invoke("switch_account", { id: gmailId });
    const label = await world.invoke("create_label", { name: "Sąskaitos" });
    const { context, page } = await open();
    const row = rowOf(page, "Antras Gmail laiškas");
    await row.waitFor();
    await row.click({ modifiers: ["Control"] });
    await page.waitForSelector("[data-bulk-panel]");
    await page.getByRole("button", { name: "Priskirti žymą" }).click();
    await page.locator("[data-radix-popper-content-wrapper] button", { hasText: "Sąskaitos" }).click();
    await waitFor(async () => (await labelWrites("tg2")).some((b) => b.includes(label.id)), "the label sent to Gmail");

    await page.locator("[data-sidebar] nav button", { hasText: "Sąskaitos" }).click();
    await page.waitForSelector(`[data-list-title]:has-text("Sąskaitos")`);
    await waitFor(async () => (await rowOf(page, "Pirmas Gmail laiškas").count()) === 0, "the inbox's other thread gone");
    await rowOf(page, "Antras Gmail laiškas").waitFor();

    await rowOf(page, "Antras Gmail laiškas").click();
    await page.locator(`[data-label-chip="${label.id}"] button[aria-label="Nuimti žymą"]`).click();
    await waitFor(async () => (await labelWrites("tg2")).some((b) => b.includes("removeLabelIds") && JSON.parse(b).removeLabelIds?.includes(label.id)), "the removal sent to Gmail");
    await page.locator("[data-sidebar] nav button", { hasText: /^Gautieji/ }).click();
    await page.locator("[data-sidebar] nav button", { hasText: "Sąskaitos" }).click();
    await waitFor(async () => (await rowOf(page, "Antras Gmail laiškas").count()) === 0, "the thread gone from the label");
    await context.close();
  });

  test("moving a thread to a new folder creates the folder in the sidebar with the thread in it", async () => {
    await session.world.invoke("switch_account", { id: gmailId });
    const { context, page } = await open({ foldersOpen: true });
    const row = rowOf(page, "Pirmas Gmail laiškas");
    await row.waitFor();
    await row.click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "Perkelti į aplanką" }).click();
    await page.getByPlaceholder("Naujas aplankas…").fill("Statybos");
    await page.keyboard.press("Enter");
    const folder = page.locator("[data-sidebar] nav button", { hasText: "Statybos" });
    await folder.waitFor();
    await waitFor(async () => (await navCount(page, "Statybos")) === 1, "the folder's unread count");
    const projects = await session.world.invoke("list_projects");
    const made = projects.find((p) => p.name === "Statybos");
    assert.ok(made, JSON.stringify(projects));
    assert.equal(await session.world.invoke("thread_project", { threadId: "tg1" }), made.id);
    await folder.click();
    await page.waitForSelector(`[data-list-title]:has-text("Statybos")`);
    // The inbox's rows stay until the folder's page arrives, and it holds this thread too.
    await waitFor(async () => (await rowOf(page, "Antras Gmail laiškas").count()) === 0, "the inbox's other thread gone");
    await rowOf(page, "Pirmas Gmail laiškas").waitFor();
    await context.close();
  });

  test("the scheduled folder lists a scheduled send with its count; cancelling it removes row and count", async () => {
    const world = session.world;
    const input = {
      to: "gavejas@example.org", cc: "", bcc: "", subject: "Suplanuotas laiškas", body: "Rytoj", thread_id: null, reply_to_message_id: null, attachments: [],
      forward_from: null, forward_head: null, quote_html: null, quote_text: null, quote_head: null, quote_from: null, draft_id: null, signature_html: "", inline_images: [],
    };
    await world.invoke("schedule_send", { input, runAt: testMoment + 24 * 60 * minute });
    const { context, page } = await open();
    await page.locator("[data-sidebar] nav button", { hasText: /^Suplanuoti/ }).click();
    const row = page.locator("[data-scheduled-row]", { hasText: "Suplanuotas laiškas" });
    await row.waitFor();
    await waitFor(async () => (await navCount(page, "Suplanuoti")) === 1, "the scheduled count");
    await row.getByRole("button", { name: "Atšaukti siuntimą" }).click();
    await waitFor(async () => (await row.count()) === 0, "the row gone");
    await waitFor(async () => (await navCount(page, "Suplanuoti")) === 0, "no scheduled count");
    assert.deepEqual((await world.invoke("list_scheduled", {})).filter((r) => r.kind === "send"), []);
    await context.close();
  });

  test("a snooze from the reader is listed as scheduled; its undo drops the row and gives the thread back", async () => {
    const world = session.world;
    const { context, page } = await open();
    const subject = "Antras Gmail laiškas";
    await rowOf(page, subject).click();
    await page.getByRole("button", { name: "Atidėti (b)" }).click();
    await page.locator("[data-schedule-picker] button").first().click();
    await waitFor(async () => (await rowOf(page, subject).count()) === 0, "the snoozed thread out of the inbox");
    await waitFor(async () => (await navCount(page, "Atidėti")) === 1, "the snoozed count");
    const snoozes = (await world.invoke("list_scheduled", {})).filter((r) => r.kind === "snooze");
    assert.equal(snoozes.length, 1);

    await page.locator("[data-sidebar] nav button", { hasText: /^Suplanuoti/ }).click();
    await page.locator("[data-scheduled-row]", { hasText: subject }).waitFor();
    await page.locator("[data-sidebar] nav button", { hasText: /^Gautieji/ }).click();
    await page.getByRole("button", { name: "Atšaukti", exact: true }).click();
    await rowOf(page, subject).waitFor();
    await waitFor(async () => (await world.invoke("list_scheduled", {})).every((r) => r.kind !== "snooze"), "the snooze row cancelled");
    await waitFor(async () => (await navCount(page, "Atidėti")) === 0, "no snoozed count");
    await context.close();
  });
});
