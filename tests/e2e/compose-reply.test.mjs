// Replying from the reader on the real core: what reaches the Gmail server, and the reply's draft.
import assert from "node:assert/strict";
import { mkdtemp, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { before, describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { decodedBody, gmailApi, gmailDraftIds, sentMessage } from "./compose-support.mjs";
import { isPath, json, mainSession, openRow, pauseClock, waitFor } from "./main-support.mjs";

const session = mainSession();
const sendRoute = "POST /gmail/v1/users/me/messages/send";
const minute = 60_000;
const start = testMoment - 60 * minute;
// The fake Gmail server's own address, the signed-in user.
const me = "ona@x.lt";

function eml({ id, from, to, cc, subject, text, references }) {
  return [
    `From: ${from}`,
    `To: ${to}`,
    ...(cc ? [`Cc: ${cc}`] : []),
    `Subject: ${subject}`,
    `Message-ID: <${id}@example.org>`,
    ...(references ? [`In-Reply-To: ${references}`, `References: ${references}`] : []),
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "",
    text,
  ].join("\r\n");
}

// Two messages: the newest is Petras's, so a reply goes to him and a reply to all adds the others.
async function seedThread(thread, subject) {
  await session.world.seedEml(eml({ id: `${thread}-1`, from: "Ona Onaitė <ona@example.org>", to: me, cc: "petras@example.org", subject, text: "Ar tinka antradienis?" }), {
    id: `${thread}-1`,
    threadId: thread,
    internalDate: start,
    labels: ["INBOX"],
  });
  await session.world.seedEml(
    eml({ id: `${thread}-2`, from: "Petras <petras@example.org>", to: me, cc: "ona@example.org, Rita <rita@example.org>", subject: `Re: ${subject}`, text: "Man tinka po pietų.", references: `<${thread}-1@example.org>` }),
    { id: `${thread}-2`, threadId: thread, internalDate: start + minute, labels: ["INBOX"] },
  );
}

// `paused`: the page's clock moves only with runFor, so a slow machine adds no time to a count.
async function openWith(prefs, { context, paused = false } = {}) {
  context ??= await session.context();
  const opened = await session.open(context, {
    before: async (p) => {
      await p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 0, ...prefs })));
    },
  });
  if (paused) await pauseClock(opened.page);
  return { context, ...opened };
}

async function sends() {
  return session.world.requests(sendRoute);
}

// Selects the text of a plain body, as the user would before starting a reply.
async function selectBody(page, thread, text) {
  await page.locator(`[data-thread-reader="${thread}"] [data-plain-body]`, { hasText: text }).evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
  });
}

describe("reply box", () => {
  before(async () => {
    await session.world.signInGmail();
    await seedThread("ra", "Planas");
    await seedThread("rb", "Kelionė");
    await seedThread("rc", "Ataskaita");
    await seedThread("rd", "Susitikimas");
    await seedThread("re", "Biudžetas");
    await seedThread("rf", "Sutartis");
    await seedThread("rg", "Priedas");
  });

  test("a reply popped out takes its file along, and the sent message carries it", async () => {
    const file = join(await mkdtemp(join(tmpdir(), "brindlet-reply-")), "planas.txt");
    await writeFile(file, "Antradienio planas\n");
    const { context, page } = await openWith({});
    await openRow(page, "rg");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    const box = page.locator('[data-reply-box="rg"]');
    await session.world.host.post("/test/dialog", [file]);
    await box.getByRole("button", { name: "Pridėti failą" }).click();
    await box.getByText("planas.txt").waitFor();
    await box.locator("#reply-box").click();
    await page.keyboard.type("Siunčiu planą.");
    await box.getByRole("button", { name: "Atidaryti atskirame lange" }).click();
    const created = await waitFor(async () => (await session.world.calls()).find((c) => c.startsWith("windows.create pop-compose-reply_rg")), "the compose window");
    const pop = await context.newPage();
    await pop.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 0 })));
    await pop.goto(session.world.host.page("/index.html", `w=compose&id=${created.split(" ")[1].slice("pop-compose-".length)}`));
    await pop.locator('[data-view="compose"]').getByText("planas.txt").waitFor();
    const before = (await sends()).length;
    await pop.locator("[data-send]").click();
    const sentReply = await waitFor(async () => (await sends())[before], "the popped-out reply on the server");
    const { raw } = sentMessage(sentReply);
    assert.match(raw, /filename="?planas\.txt/);
    assert.match(decodedBody(raw), /Siunčiu planą\./);
    await context.close();
  });

  test("a reply with a quote and a reply to all reach the server with their recipients, subject and threading headers", async () => {
    const { context, page } = await openWith({});
    await openRow(page, "ra");
    await selectBody(page, "ra", "Man tinka po pietų.");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    const box = page.locator('[data-reply-box="ra"]');
    await box.locator("#reply-box blockquote").waitFor();
    assert.equal(await box.locator("[aria-label=Kam]").inputValue(), "Petras <petras@example.org>");
    assert.equal(await box.locator("[aria-label=Cc]").inputValue(), "");
    await box.locator("#reply-box").press("Control+End");
    await page.keyboard.type("Tada antradienį 14 val.");
    await box.locator("[data-send]").click();
    await page.getByText("Atsakymas išsiųstas").first().waitFor();
    const first = sentMessage((await waitFor(async () => (await sends()).at(-1), "the reply on the server")));
    assert.match(first.headers.to, /petras@example\.org/);
    assert.equal(first.headers.cc, undefined);
    assert.equal(first.headers.subject, "Re: Planas");
    assert.equal(first.headers["in-reply-to"], "<ra-2@example.org>");
    assert.match(first.headers.references, /<ra-1@example\.org>\s*<ra-2@example\.org>|<ra-2@example\.org>/);
    const text = decodedBody(first.raw);
    assert.match(text, /Tada antradienį 14 val\./);
    assert.match(text, /Man tinka po pietų\./, "the quoted selection goes along");
    await page.locator('[data-reply-box="ra"]').waitFor({ state: "detached" });

    const before = (await sends()).length;
    await openRow(page, "rd");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti visiems" }).click();
    const allBox = page.locator('[data-reply-box="rd"]');
    await allBox.locator("#reply-box").click();
    await page.keyboard.type("Visiems tinka.");
    const cc = await allBox.locator("[aria-label=Cc]").inputValue();
    assert.deepEqual(cc.split(", ").sort(), ["Rita <rita@example.org>", "ona@example.org"]);
    await allBox.locator("[data-send]").click();
    const all = sentMessage(await waitFor(async () => (await sends())[before], "the reply to all on the server"));
    assert.match(all.headers.to, /petras@example\.org/);
    assert.match(all.headers.cc, /ona@example\.org/);
    assert.match(all.headers.cc, /rita@example\.org/);
    assert.doesNotMatch(all.headers.cc, /ona@x\.lt/, "never to oneself");
    assert.equal(all.headers.subject, "Re: Susitikimas");
    assert.equal(all.headers["in-reply-to"], "<rd-2@example.org>");
    await context.close();
  });

  test("a reply's draft is saved 2 s after typing, comes back when the thread opens again, and sending clears it", async () => {
    const { context, page, sent } = await openWith({});
    await openRow(page, "rb");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    const box = page.locator('[data-reply-box="rb"]');
    await box.locator("#reply-box").click();
    await page.keyboard.type("Grįšiu prie to vėliau");
    await page.clock.runFor(2100);
    await waitFor(() => sent.some((s) => s.command === "save_draft"), "the draft save");
    await box.locator("[data-saved]").waitFor();
    const draftId = await waitFor(() => page.evaluate(() => JSON.parse(localStorage.getItem("draft:reply:rb:meta") ?? "null")?.draftId), "the draft id");

    // Another thread, then back: the local copy is the reply again.
    await openRow(page, "rc");
    await openRow(page, "rb");
    await box.locator("#reply-box").waitFor();
    assert.equal(await box.locator("#reply-box").innerText(), "Grįšiu prie to vėliau");
    await context.close();

    // A fresh profile has no local copy: the mailbox draft becomes the reply, with its id.
    const again = await openWith({});
    await openRow(again.page, "rb");
    const resumed = again.page.locator('[data-reply-box="rb"]');
    await resumed.locator("#reply-box").waitFor();
    assert.match(await resumed.locator("#reply-box").innerText(), /Grįšiu prie to vėliau/);
    assert.equal(await again.page.evaluate(() => JSON.parse(localStorage.getItem("draft:reply:rb:meta") ?? "null")?.draftId), draftId);
    await resumed.locator("[data-send]").click();
    await again.page.getByText("Atsakymas išsiųstas").first().waitFor();
    const send = again.sent.find((s) => s.command === "send_email");
    assert.equal(JSON.parse(send.body).input.draft_id, draftId, "the send replaces the saved draft");
    await waitFor(async () => (await again.page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("draft:reply:rb")))).length === 0, "the local entries gone");
    await again.page.locator('[data-reply-box="rb"]').waitFor({ state: "detached" });
    // Opened again, the thread holds no draft to resume.
    await openRow(again.page, "rc");
    await openRow(again.page, "rb");
    await again.page.waitForTimeout(300);
    assert.equal(await again.page.locator('[data-reply-box="rb"]').count(), 0);
    await again.context.close();
  });

  test("a reply left for another thread 500 ms after the last key saves its draft at once", async () => {
    const { context, page, sent } = await openWith({}, { paused: true });
    await openRow(page, "re");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    await page.locator('[data-reply-box="re"] #reply-box').click();
    await page.keyboard.type("Dar pagalvosiu");
    await page.clock.runFor(500);
    assert.equal(sent.filter((s) => s.command === "save_draft").length, 0);
    await openRow(page, "rc");
    const save = await waitFor(() => sent.find((s) => s.command === "save_draft"), "the save on leaving");
    assert.equal(JSON.parse(save.body).input.body.trim(), "Dar pagalvosiu");
    assert.equal(JSON.parse(save.body).input.thread_id, "re");
    await waitFor(() => page.evaluate(() => localStorage.getItem("draft:reply:re:meta")), "the answered id kept");
    await context.close();
  });

  test("a sent reply removes its own draft and leaves a draft written elsewhere in the thread", async () => {
    const { world } = session;
    const earlier = await gmailDraftIds(world);
    const drafts = async () => (await gmailDraftIds(world)).filter((id) => !earlier.includes(id));
    const { context, page, sent } = await openWith({});
    await openRow(page, "rf");
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    await page.locator('[data-reply-box="rf"] #reply-box').click();
    await page.keyboard.type("Sutinku su sąlygomis.");
    await page.clock.runFor(2100);
    const own = await waitFor(() => page.evaluate(() => JSON.parse(localStorage.getItem("draft:reply:rf:meta") ?? "null")?.draftId), "the reply's draft id");
    // Another program saves a draft in the same thread, and a sync brings it here.
    const raw = Buffer.from(eml({ id: "rf-elsewhere", from: me, to: "rita@example.org", subject: "Re: Sutartis", text: "Rita, žiūrėk priedą." })).toString("base64url");
    const elsewhere = (await gmailApi(world, "drafts", { method: "POST", body: JSON.stringify({ message: { raw, threadId: "rf" } }) })).id;
    await world.invoke("sync", {});
    assert.deepEqual((await drafts()).sort(), [elsewhere, own].sort());

    await page.locator('[data-reply-box="rf"] [data-send]').click();
    await page.getByText("Atsakymas išsiųstas").first().waitFor();
    assert.equal(JSON.parse(sent.find((s) => s.command === "send_email").body).input.draft_id, own);
    await page.locator('[data-reply-box="rf"]').waitFor({ state: "detached" });
    // The drafts go before the thread reloads.
    const sentAt = sent.findIndex((s) => s.command === "send_email");
    await waitFor(() => sent.slice(sentAt).some((s) => s.command === "open_thread"), "the thread reloaded after the send");
    assert.deepEqual(await drafts(), [elsewhere]);
    await context.close();
  });
});
