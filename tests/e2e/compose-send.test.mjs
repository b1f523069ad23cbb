// Writing in the main window on the real core: drafts, sending with and without the undo delay, scheduling.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { before, describe, test } from "node:test";

import { atMoment, testMoment } from "./clock.mjs";
import { gmailApi, gmailDraftIds, pasteImages } from "./compose-support.mjs";
import { launchProfileBrowser, removeFolder, tempFolder } from "./support.mjs";
import { isPath, json, mainSession, pauseClock, waitFor } from "./main-support.mjs";

const session = mainSession();

// The main page with its prefs answered by the test, so the undo delay and confirmation are known.
// `paused`: the page's clock moves only with runFor, so a slow machine adds no time to a count.
async function openWith(prefs, { paused = false } = {}) {
  const context = await session.context();
  const opened = await session.open(context, {
    before: async (p) => {
      await p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, ...prefs })));
    },
  });
  if (paused) await pauseClock(opened.page);
  return { context, ...opened };
}

const count = (sent, command) => sent.filter((s) => s.command === command).length;

async function newMessage(page, { to = "gavejas@example.org", subject = "Susitikimas", body = "Labas, rytoj 10 val." } = {}) {
  await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
  if (to) await page.getByRole("combobox", { name: "Kam" }).fill(to);
  if (subject) await page.locator("[data-composer-subject]").fill(subject);
  if (body) {
    await page.locator(".body-editor").click();
    await page.keyboard.type(body);
  }
}

describe("composer", () => {
  // Writing needs a signed-in mailbox: the Gmail account on the fake server.
  before(() => session.world.signInGmail());

  test("typing in To gives one draft save 2 s after the last key; Cc alone gives none", async () => {
    const { context, page, sent } = await openWith({}, { paused: true });
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    await page.getByRole("combobox", { name: "Cc" }).fill("kopija@example.org");
    await page.clock.runFor(3000);
    assert.equal(count(sent, "save_draft"), 0);
    await page.getByRole("combobox", { name: "Kam" }).pressSequentially("ona@example.org");
    await page.clock.runFor(1900);
    assert.equal(count(sent, "save_draft"), 0);
    await page.clock.runFor(200);
    await waitFor(() => count(sent, "save_draft") === 1, "one draft save");
    const body = JSON.parse(sent.find((s) => s.command === "save_draft").body);
    assert.equal(body.input.to, "ona@example.org");
    assert.equal(body.input.cc, "kopija@example.org");
    assert.equal(body.input.bcc, "");
    assert.deepEqual(body.input.inline_images, []);
    await context.close();
  });

  test("an empty new message closed leaves no local draft and no mailbox draft", async () => {
    const { context, page, sent } = await openWith({});
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    await page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    await page.waitForTimeout(100);
    assert.equal(count(sent, "save_draft"), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("draft:new")), null);
    await context.close();
  });

  for (const only of ["Cc", "attachment"])
    test(`${only === "Cc" ? "a Cc" : "an attachment"}-only message closed is parked as a mailbox draft`, async (t) => {
      const { context, page, sent } = await openWith({});
      await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
      const file = only === "Cc" ? null : join(tempFolder(t, "park"), "priedas.txt");
      if (only === "Cc") await page.getByRole("combobox", { name: "Cc" }).fill("kopija@example.org");
      else {
        writeFileSync(file, "Priedas\n");
        await session.world.host.post("/test/dialog", [file]);
        await page.getByRole("button", { name: "Pridėti failą" }).click();
        await page.locator("[data-attachments]").getByText("priedas.txt").waitFor();
      }
      await page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
      await waitFor(() => count(sent, "save_draft") === 1, "the park");
      const input = JSON.parse(sent.find((s) => s.command === "save_draft").body).input;
      if (only === "Cc") assert.equal(input.cc, "kopija@example.org");
      else assert.deepEqual(input.attachments, [file]);
      await waitFor(async () => (await page.evaluate(() => localStorage.getItem("draft:new"))) === null, "the local entries freed");
      await context.close();
    });

  test("with no undo delay only send_email runs and no undo toast follows", async () => {
    const { context, page, sent } = await openWith({ undoSendSec: 0 });
    await newMessage(page);
    await page.locator("[data-send]").click();
    await waitFor(() => count(sent, "send_email") === 1, "send_email");
    await page.waitForSelector("[data-composer]", { state: "detached" });
    assert.equal(count(sent, "send_delayed"), 0);
    assert.equal(await page.getByText("Atšaukti galima dar", { exact: false }).count(), 0);
    const input = JSON.parse(sent.find((s) => s.command === "send_email").body).input;
    assert.equal(input.subject, "Susitikimas");
    assert.equal(input.body, "Labas, rytoj 10 val.");
    assert.ok(!("body_html" in input), "a plain body sends no formatted body");
    await context.close();
  });

  test("with confirmation on, the first press arms the button for 4 s and only a second press within them sends", async () => {
    const { context, page, sent } = await openWith({ confirmSend: true, undoSendSec: 0 }, { paused: true });
    await newMessage(page, { subject: "Patvirtintas" });
    const button = page.locator("[data-send]");
    await button.click();
    assert.equal(await button.innerText(), "Tikrai siųsti?");
    await page.clock.runFor(4100);
    await waitFor(async () => (await button.innerText()) === "Siųsti", "the button disarmed");
    assert.equal(count(sent, "send_email"), 0);
    await button.click();
    await page.clock.runFor(3500);
    assert.equal(await button.innerText(), "Tikrai siųsti?");
    await button.click();
    await waitFor(() => count(sent, "send_email") === 1, "send_email");
    await context.close();
  });

  test("undo during the delay brings the whole message back: recipients, formatting, picture, file and follow-up", async (t) => {
    const file = join(tempFolder(t, "undo"), "sutartis.txt");
    writeFileSync(file, "Sutarties tekstas\n");
    const { context, page, sent } = await openWith({ undoSendSec: 10 });
    await newMessage(page, { subject: "Atšaukiamas", body: "" });
    await page.locator(".body-editor").click();
    await page.keyboard.press("Control+B");
    await page.keyboard.type("Svarbu:");
    await page.keyboard.press("Control+B");
    await page.keyboard.type(" rytoj 10 val.");
    await pasteImages(page, ["#27ae60"]);
    await page.locator(".body-editor img").waitFor();
    await session.world.host.post("/test/dialog", [file]);
    await page.getByRole("button", { name: "Pridėti failą" }).click();
    await page.locator("[data-attachments]").getByText("sutartis.txt").waitFor();
    await page.getByRole("button", { name: "Priminti, jei neatsakys" }).click();
    await page.getByRole("button", { name: "Po 2 dienų" }).click();
    await page.locator("[data-send]").click();
    await page.waitForSelector("[data-composer]", { state: "detached" });
    await page.getByText("Atšaukti galima dar", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Atšaukti", exact: true }).click();
    await waitFor(() => count(sent, "cancel_delayed") === 1, "cancel_delayed");
    await page.waitForSelector('[data-composer^="undo:"]');
    assert.equal(await page.getByRole("combobox", { name: "Kam" }).inputValue(), "gavejas@example.org");
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Atšaukiamas");
    assert.equal(await page.locator(".body-editor b").innerText(), "Svarbu:");
    await page.locator('.body-editor img[data-token="[📷 paveikslelis.png]"]').waitFor();
    await page.locator("[data-attachments]").getByText("sutartis.txt").waitFor();

    // Sent again, the restored message carries everything the first send did.
    await page.locator("[data-send]").click();
    await waitFor(() => count(sent, "send_delayed") === 2, "the second send_delayed");
    const [first, second] = sent.filter((s) => s.command === "send_delayed").map((s) => JSON.parse(s.body).input);
    for (const input of [first, second]) {
      assert.match(input.body, /^Svarbu: rytoj 10 val\.\s*\[📷 paveikslelis\.png\]/);
      assert.match(input.body_html, /<b>Svarbu:<\/b>/);
      assert.deepEqual(input.attachments, [file]);
      assert.equal(input.followup_days, 2);
      assert.deepEqual(input.inline_images.map((i) => i.name), ["paveikslelis.png"]);
    }
    assert.equal(second.draft_id, first.draft_id);
    await page.getByRole("button", { name: "Atšaukti", exact: true }).click();
    await waitFor(() => count(sent, "cancel_delayed") === 2, "the second cancel");
    await context.close();
  });

  test("a scheduled message is listed, and editing it cancels the schedule and reopens the text, picture and follow-up", async () => {
    const { context, page, sent } = await openWith({});
    await newMessage(page, { subject: "Vėliau" });
    await pasteImages(page, ["#8e44ad"]);
    await page.locator(".body-editor img").waitFor();
    await page.getByRole("button", { name: "Priminti, jei neatsakys" }).click();
    await page.getByRole("button", { name: "Po 3 dienų" }).click();
    await page.getByRole("button", { name: "Siųsti vėliau" }).click();
    await page.locator("[data-schedule-picker]").getByRole("button", { name: "OK", exact: true }).click();
    await waitFor(() => count(sent, "schedule_send") === 1, "schedule_send");
    await page.getByText("(programa turi būti įjungta)", { exact: false }).waitFor();
    const scheduled = JSON.parse(sent.find((s) => s.command === "schedule_send").body).input;
    assert.equal(scheduled.draft_id, null);
    assert.equal(scheduled.followup_days, 3);
    assert.deepEqual(scheduled.inline_images.map((i) => i.name), ["paveikslelis.png"]);
    await page.getByRole("button", { name: "Daugiau" }).click();
    await page.getByRole("button", { name: /^Suplanuoti/ }).first().click();
    await page.waitForSelector("[data-scheduled-row]");
    await page.getByRole("button", { name: "Redaguoti" }).click();
    await page.waitForSelector('[data-composer^="sched:"]');
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Vėliau");
    assert.equal((await page.locator(".body-editor").innerText()).trim(), "Labas, rytoj 10 val.");
    await page.locator('.body-editor img[data-token="[📷 paveikslelis.png]"]').waitFor();
    assert.match(await page.locator('.body-editor img[data-token="[📷 paveikslelis.png]"]').getAttribute("src"), /^data:image\/png;base64,/);
    await page.getByRole("button", { name: "Priminsiu, jei neatsakys: Po 3 dienų" }).waitFor();
    const left = await session.world.invoke("list_scheduled", {});
    assert.equal(left.filter((r) => r.kind === "send").length, 0);
    await context.close();
  });

  test("\"Grąžinti dabar\" on a snoozed thread puts it back in the inbox and off the scheduled list", async () => {
    const { world } = session;
    const eml = ["From: Ona <ona@example.org>", "To: ona@x.lt", "Subject: Atidėtas laiškas", "Message-ID: <sn1@example.org>", "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", "Vėliau."].join("\r\n");
    await world.seedEml(eml, { id: "sn1", threadId: "tsn", labels: ["INBOX"], internalDate: testMoment - 60_000 });
    await world.invoke("sync", {});
    // As the reader snoozes: out of the inbox, back at the time.
    await world.invoke("thread_action", { threadId: "tsn", action: "archive", account: null });
    await world.invoke("snooze_thread", { threadId: "tsn", until: testMoment + 86_400_000, label: "Atidėtas laiškas" });
    const { context, page } = await openWith({});
    assert.equal(await page.locator('[data-thread="tsn"]').count(), 0);
    await page.getByRole("button", { name: "Daugiau" }).click();
    await page.getByRole("button", { name: /^Suplanuoti/ }).first().click();
    const row = page.locator("[data-scheduled-row]", { hasText: "Atidėtas laiškas" });
    await row.getByText("Atidėta", { exact: true }).waitFor();
    await row.getByRole("button", { name: "Grąžinti dabar" }).click();
    await row.waitFor({ state: "detached" });
    assert.equal((await world.invoke("list_scheduled", {})).filter((r) => r.kind === "snooze").length, 0);
    await page.locator("[data-sidebar] nav button", { hasText: /^Gautieji/ }).first().click();
    await page.locator('[data-thread="tsn"]').waitFor();
    await context.close();
  });

  test("Escape in the suggestion list keeps the composer open; two fields ask for contacts once", async () => {
    const { context, page, sent } = await openWith({});
    await page.route((url) => isPath(url, "/invoke/list_contacts"), (route) => route.fulfill(json([{ name: "Ona Šimkutė", email: "ona@example.org", score: 3 }])));
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    await page.getByRole("combobox", { name: "Kam" }).pressSequentially("s");
    const suggestion = page.locator("[data-suggestions] [role=option]");
    await suggestion.first().waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await suggestion.count(), 0);
    assert.equal(await page.locator("[data-composer]").count(), 1);
    assert.equal(count(sent, "list_contacts"), 1);
    await page.getByRole("combobox", { name: "Kam" }).pressSequentially("i");
    await suggestion.first().click();
    assert.equal(await page.getByRole("combobox", { name: "Kam" }).inputValue(), "Ona Šimkutė <ona@example.org>, ");
    await context.close();
  });

  test("a new message popped out takes its text along; closed by its frame and opened again it shows the text", async () => {
    const { context, page } = await openWith({});
    await newMessage(page, { subject: "Atskirai" });
    await page.getByRole("button", { name: "Atidaryti atskirame lange" }).click();
    const created = await waitFor(async () => (await session.world.calls()).find((c) => c.startsWith("windows.create pop-compose-new-")), "the compose window");
    const key = created.split(" ")[1].slice("pop-compose-".length);
    assert.equal(await page.evaluate(() => localStorage.getItem("draft:new")), null);
    // The next new message in the main window starts empty.
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "");
    for (let turn = 0; turn < 2; turn++) {
      const pop = await context.newPage();
      await pop.goto(session.world.host.page("/index.html", `w=compose&id=${key}`));
      await pop.locator('[data-view="compose"] [data-composer-subject]').waitFor();
      assert.equal(await pop.locator("[data-composer-subject]").inputValue(), "Atskirai");
      if (turn === 0) {
        assert.equal(await pop.locator(".body-editor").innerText(), "Labas, rytoj 10 val.");
        await pop.locator(".body-editor").click();
        await pop.keyboard.press("End");
        await pop.keyboard.type(" Iki!");
      } else assert.equal(await pop.locator(".body-editor").innerText(), "Labas, rytoj 10 val. Iki!");
      await pop.close();
    }
    await context.close();
  });

  test("a composer closed 500 ms after the last key saves its draft at once", async () => {
    const { context, page, sent } = await openWith({}, { paused: true });
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    await page.getByRole("combobox", { name: "Kam" }).fill("ona@example.org");
    await page.clock.runFor(500);
    await page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    await page.clock.runFor(10);
    await waitFor(() => count(sent, "save_draft") === 1, "the save on leaving");
    await page.clock.runFor(3000);
    assert.equal(count(sent, "save_draft"), 1);
    // The next test counts the server's drafts: this one must be made before it looks.
    await waitFor(() => sent.find((s) => s.command === "save_draft").answered, "the save answered");
    await context.close();
  });

  test("a core killed right after the last key: after a restart and a reload the composer shows the text, and the next save updates the same draft", async () => {
    const { world } = session;
    const before = await gmailDraftIds(world);
    const { context, page, sent } = await openWith({});
    await newMessage(page, { subject: "Po avarijos", body: "Pirma eilutė." });
    const meta = () => page.evaluate(() => JSON.parse(localStorage.getItem("draft:new:meta") ?? "null")?.draftId);
    const first = await waitFor(meta, "the first save's draft id");
    await page.keyboard.type(" Antra.");
    await waitFor(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem("draft:new") ?? "null")?.body)) === "Pirma eilutė. Antra.", "the local record");
    const saves = count(sent, "save_draft");
    // Killed before the next save, which comes 2 s after the last key.
    await world.restart({ signal: "SIGKILL" });
    assert.equal(count(sent, "save_draft"), saves);
    await page.reload();
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Po avarijos");
    assert.equal(await page.locator(".body-editor").innerText(), "Pirma eilutė. Antra.");
    await page.locator(".body-editor").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Trečia.");
    await waitFor(() => sent.some((s) => s.command === "save_draft" && JSON.parse(s.body).input.body === "Pirma eilutė. Antra. Trečia."), "the next save");
    const added = async () => (await gmailDraftIds(world)).filter((id) => !before.includes(id));
    await waitFor(async () => (await added()).length === 1, "one new draft on the server");
    assert.deepEqual(await added(), [first]);
    assert.equal(await meta(), first);
    await page.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    await context.close();
  });

  test("Chromium killed after the mailbox save: the server's draft holds the text, and after a relaunch and a sync the drafts folder lists it once", async () => {
    const { world } = session;
    const profile = mkdtempSync(join(tmpdir(), "brindlet-profile-"));
    const prefs = (p) => p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false })));
    // Each launch is told the language and the moment: a killed browser may not have written its
    // storage yet, so the relaunch cannot count on the first run's.
    const launch = async () => {
      const launched = await launchProfileBrowser(profile, ["--window-size=1400,860"]);
      await launched.context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
      await atMoment(launched.context);
      return launched;
    };
    let run = await launch();
    try {
      const { page } = await session.open(run.context, { before: prefs });
      await newMessage(page, { subject: "Profilio juodraštis", body: "Tekstas, kuris neturi dingti." });
      const id = await waitFor(() => page.evaluate(() => JSON.parse(localStorage.getItem("draft:new:meta") ?? "null")?.draftId), "the mailbox save");
      await run.kill();

      const draft = (await gmailApi(world, "drafts")).drafts.find((d) => d.id === id);
      const stored = await gmailApi(world, `messages/${draft.message.id}`);
      const parts = [stored.payload, ...(stored.payload.parts ?? [])].map((part) => Buffer.from(part.body?.data ?? "", "base64url").toString("utf8"));
      assert.ok(parts.some((text) => text.includes("Tekstas, kuris neturi dingti.")), JSON.stringify(parts));

      run = await launch();
      await world.invoke("sync", {});
      const again = await session.open(run.context, { before: prefs });
      await again.page.locator("[data-sidebar] nav button", { hasText: /^Juodraščiai/ }).first().click();
      const rows = again.page.locator("[data-thread]", { hasText: "Profilio juodraštis" });
      await rows.first().waitFor();
      assert.equal(await rows.count(), 1);
    } finally {
      await run.close();
      await removeFolder(profile);
    }
  });
});
