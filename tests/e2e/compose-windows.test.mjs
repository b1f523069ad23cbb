// The thread and message windows on the real core: opened from the main window, their actions reach the
// fake Gmail server, and the main window hears of them.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { mainSession, waitFor } from "./main-support.mjs";

const session = mainSession();

const minute = 60_000;
const png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4z8AARAAI/gH/xp559wAAAABJRU5ErkJggg==";
const start = testMoment - 60 * minute;

function eml({ from, subject, text, messageId }) {
  return [`From: ${from}`, "To: testas@example.org", `Subject: ${subject}`, `Message-ID: <${messageId}@example.org>`, "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8", "", text].join("\r\n");
}

async function seedThread(thread, subject, count, at) {
  for (let i = 1; i <= count; ++i) {
    const from = i % 2 ? "Ona <ona@example.org>" : "Petras <petras@example.org>";
    await session.world.seedEml(eml({ from, subject, text: `${subject}: žinutė ${i}`, messageId: `${thread}-${i}` }),
      { id: `${thread}-${i}`, threadId: thread, internalDate: at + i * minute, labels: ["INBOX"] });
  }
}

async function openMain() {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, markRead: "never" } });
  const context = await session.context();
  return { context, ...(await session.open(context)) };
}

// The window the main page asked for, opened by the test as the host would.
async function openWindow(context, label, query) {
  await waitFor(async () => (await session.world.calls()).some((c) => c.startsWith(`windows.create ${label} `)), label);
  const pop = await context.newPage();
  await pop.goto(session.world.host.page("/index.html", query));
  return pop;
}

const closed = async (label) => (await session.world.calls()).some((c) => c.startsWith(`plugin:window|close ${label} `));

const modifies = async (thread) =>
  (await session.world.requests()).filter((r) => r.method === "POST" && r.target.includes(thread) && r.target.endsWith("/modify")).map((r) => JSON.parse(r.body));

describe("thread and message windows", () => {
  before(async () => {
    await session.world.signInGmail();
    await seedThread("wa", "Sutarties projektas", 3, start);
    await seedThread("ws", "Kelionės planas", 2, start + 10 * minute);
    await seedThread("wm", "Ataskaita", 3, start + 20 * minute);
    await seedThread("wf", "Sąmata", 1, start + 30 * minute);
    const related = [
      "From: testas@example.org", "To: ona@example.org", "Subject: Su schema", "Message-ID: <dr1@example.org>", "MIME-Version: 1.0",
      'Content-Type: multipart/related; boundary="b1"', "", "--b1", "Content-Type: text/plain; charset=utf-8", "", "Schema: [schema.png]", "--b1",
      'Content-Type: text/html; charset="utf-8"', "", '<p>Schema:</p><img src="cid:schema@x" alt="schema.png" width="1">', "--b1",
      "Content-Type: image/png", "Content-ID: <schema@x>", "Content-Disposition: inline; filename=schema.png", "Content-Transfer-Encoding: base64", "", png, "--b1--", "",
    ].join("\r\n");
    await session.world.seedEml(related, { id: "dr1", threadId: "wd", internalDate: start + 40 * minute, labels: ["DRAFT"] });
    await session.world.invoke("sync", {});
  });

  test("a thread window shows the thread; archiving there reaches the core, closes it and reloads the main list", async () => {
    const { context, page } = await openMain();
    await page.locator('[data-thread="wa"]').dblclick();
    const pop = await openWindow(context, "pop-thread-wa", "w=thread&id=wa");
    await pop.waitForSelector('[data-view="thread"] [data-thread-reader="wa"]');
    assert.equal(await pop.locator("[data-message-card]").count(), 3);
    assert.equal(await pop.locator("[data-thread-reader] h2").innerText(), "Sutarties projektas");
    await pop.getByRole("button", { name: "Archyvuoti (e)" }).click();
    await waitFor(() => closed("pop-thread-wa"), "the window's close");
    const change = (await modifies("wa")).find((b) => (b.removeLabelIds ?? []).includes("INBOX"));
    assert.ok(change, "the archive reached the Gmail server");
    // Only the window's announcement tells the main window: its list drops the row.
    await page.locator('[data-thread="wa"]').waitFor({ state: "detached" });
    await context.close();
  });

  test("starring in a thread window keeps it open", async () => {
    const { context, page } = await openMain();
    await page.locator('[data-thread="ws"]').dblclick();
    const pop = await openWindow(context, "pop-thread-ws", "w=thread&id=ws");
    await pop.waitForSelector('[data-thread-reader="ws"] [data-message-card]');
    await pop.getByRole("button", { name: "Vėliavėlė (s)" }).click();
    await waitFor(async () => (await modifies("ws")).some((b) => (b.addLabelIds ?? []).includes("STARRED")), "the star on the server");
    await pop.waitForTimeout(200);
    assert.equal(await closed("pop-thread-ws"), false);
    assert.equal(await pop.locator("[data-thread-reader]").count(), 1);
    await context.close();
  });

  test("a message window opened from a card shows only that message", async () => {
    const { context, page } = await openMain();
    await page.locator('[data-thread="wm"]').click();
    const card = page.locator('[data-thread-reader="wm"] [data-message-card="wm-3"]');
    await card.waitFor();
    await card.getByRole("button", { name: "Daugiau" }).click();
    await page.getByRole("menuitem", { name: "Atidaryti atskirame lange" }).click();
    const pop = await openWindow(context, "pop-message-wmwm-3", "w=message&id=wm~wm-3");
    await pop.waitForSelector('[data-view="message"] [data-message-card]');
    const cards = await pop.locator("[data-message-card]").evaluateAll((els) => els.map((e) => e.dataset.messageCard));
    assert.deepEqual(cards, ["wm-3"]);
    assert.match(await pop.locator("[data-message-card]").innerText(), /Ataskaita: žinutė 3/);
    assert.equal(await pop.locator("[data-show-earlier], [data-summary-panel]").count(), 0);
    assert.equal(await pop.getByRole("combobox", { name: "Aplankas" }).count(), 0);
    await context.close();
  });

  test("forwarding from a thread window opens a compose window for the forward", async () => {
    const { context } = await openMain();
    const pop = await context.newPage();
    await pop.goto(session.world.host.page("/index.html", "w=thread&id=wf"));
    await pop.waitForSelector('[data-thread-reader="wf"] [data-message-card]');
    await pop.getByRole("button", { name: "Persiųsti (f)" }).click();
    const compose = await openWindow(context, "pop-compose-fwd_wf-1", "w=compose&id=fwd_wf-1");
    await compose.locator('[data-composer="fwd:wf-1"] [data-composer-subject]').waitFor();
    assert.equal(await compose.locator("[data-composer-subject]").inputValue(), "Fwd: Sąmata");
    await context.close();
  });

  test("a thread of one stored draft opens it in a compose window with its inline image back in the editor", async () => {
    const { context } = await openMain();
    const pop = await context.newPage();
    await pop.goto(session.world.host.page("/index.html", "w=thread&id=wd"));
    await pop.waitForSelector("[data-drafts-only]");
    const compose = await openWindow(context, "pop-compose-draft_dr1", "w=compose&id=draft_dr1");
    const image = compose.locator('[data-composer="draft:dr1"] .body-editor img[data-token="[📷 schema.png]"]');
    await image.waitFor();
    assert.match(await image.getAttribute("src"), /^data:image\/png;base64,/);
    const stored = await compose.evaluate(() => JSON.parse(localStorage.getItem("draft:draft:dr1:img")));
    assert.deepEqual(stored.map((i) => [i.name, i.w, i.h, i.width]), [["schema.png", 2, 1, 1]]);
    await context.close();
  });
});
