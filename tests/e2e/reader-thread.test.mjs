// The reader on the real core: mail seeded on the fake Gmail server, synced for real, opened from the list.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { mainSession, openRow, pauseClock, waitFor } from "./main-support.mjs";
import { tempFolder } from "./support.mjs";

const session = mainSession();

const minute = 60_000;
const start = testMoment - 60 * minute;

function eml({ from = "Ona Onaitė <ona@example.org>", to = "testas@example.org", subject, html, text = "", messageId, headers = [] }) {
  const head = [`From: ${from}`, `To: ${to}`, `Subject: ${subject}`, `Message-ID: <${messageId}@example.org>`, ...headers, "MIME-Version: 1.0"];
  if (!html) return [...head, "Content-Type: text/plain; charset=utf-8", "", text].join("\r\n");
  return [...head, 'Content-Type: text/html; charset="utf-8"', "", html].join("\r\n");
}

async function seed(id, thread, fields, at) {
  await session.world.seedEml(eml({ messageId: id, ...fields }), { id, threadId: thread, internalDate: at, labels: fields.labels ?? ["INBOX", "UNREAD"] });
}

async function openWith(prefs) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, ...prefs } });
  const context = await session.context();
  await context.addInitScript(() => {
    window.hostileCalls = 0;
    window.__hostile = () => (window.hostileCalls += 1);
  });
  return { context, ...(await session.open(context)) };
}

describe("thread reader", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    await seed("h1", "th", {
      subject: "Naujienlaiškis",
      html: `<html><body><p>Sveiki</p><img src="https://img.brindlet.test/pic.png" width="60" height="40"><img src="x" onerror="__hostile()"><a id="lnk" href="https://example.org/page">nuoroda</a></body></html>`,
    }, start);
    for (let i = 1; i <= 5; ++i)
      await seed(`c${i}`, "tc", { subject: "Ilgas pokalbis", text: `Žinutė ${i}`, from: i % 2 ? "Ona <ona@example.org>" : "Petras <petras@example.org>" }, start + i * minute);
    await seed("d1", "td", { subject: "Skaityti vėliau A", text: "A" }, start + 10 * minute);
    await seed("d2", "te", { subject: "Skaityti vėliau B", text: "B" }, start + 11 * minute);
    await seed("n1", "tn", {
      subject: "Savaitės naujienos",
      from: "Naujienos <news@news.example.org>",
      text: "Šios savaitės naujienos",
      headers: ["List-Id: <news.example.org>", "List-Unsubscribe: <mailto:unsub@news.example.org?subject=stop>"],
    }, start + 14 * minute);
    const png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const related = [
      "From: Ona <ona@example.org>", "To: testas@example.org", "Subject: Su paveikslu", "Message-ID: <cid1@example.org>", "MIME-Version: 1.0",
      'Content-Type: multipart/related; boundary="b1"', "", "--b1", 'Content-Type: text/html; charset="utf-8"', "",
      '<html><body><p>Logotipas:</p><img id="logo" src="cid:logo@x" width="40" height="40"></body></html>', "--b1",
      "Content-Type: image/png", "Content-ID: <logo@x>", "Content-Disposition: inline; filename=logo.png", "Content-Transfer-Encoding: base64", "", png, "--b1--", "",
    ].join("\r\n");
    await session.world.seedEml(related, { id: "cid1", threadId: "ti", internalDate: start + 15 * minute });
    for (let i = 1; i <= 6; ++i)
      await seed(`s${i}`, "ts", { subject: "Šešios žinutės", text: i === 3 ? "Čia yra žodis zuikis viduryje" : `Paprasta žinutė ${i}` }, start + (20 + i) * minute);
    await seed("b1", "tb", { subject: "Pigiau nei bet kada", text: "Akcija", from: "Reklama <reklama@example.org>" }, start + 13 * minute);
    await seed("g1", "tg", {
      subject: "Angebot",
      from: "Klaus <klaus@example.de>",
      text: "Hallo, ich habe das Angebot für die Arbeiten gesehen und wir würden gerne mit Ihnen über den Preis und die Termine sprechen, wenn das für Sie möglich ist. Mit freundlichen Grüßen",
    }, start + 12 * minute);
    await seed("dr-only", "tdr", { subject: "Neišsiųstas planas", from: "Testas <testas@example.org>", to: "ona@example.org", text: "Juodraščio tekstas", labels: ["DRAFT"] }, start + 30 * minute);
    await world.invoke("sync", {});
  });

  test("a body with remote images opens blocked, runs nothing, and its link opens only through the guard", async () => {
    const { context, page } = await openWith({ remoteImages: "ask", markRead: "open" });
    const remote = [];
    page.on("request", (r) => r.url().includes("img.brindlet.test") && remote.push(r.url()));
    await openRow(page, "th");
    await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    assert.deepEqual(remote, []);
    assert.equal(await page.evaluate(() => window.hostileCalls), 0);

    const before = (await session.world.calls()).length;
    await page.locator("[data-message-body] >> css=#lnk").click();
    await page.locator("[data-link-guard]").waitFor();
    assert.equal((await session.world.calls()).slice(before).filter((c) => c.startsWith("opener.open_url")).length, 0);
    await page.locator("[data-link-guard]").getByRole("button", { name: "Atidaryti", exact: true }).click();
    await waitFor(async () => (await session.world.calls()).slice(before).includes("opener.open_url https://example.org/page"), "the opened link");

    await page.getByRole("button", { name: "Rodyti" }).click();
    await waitFor(() => remote.length > 0, "the shown image's request");
    await context.close();
  });

  test("a five-message thread shows the first and last two behind a divider, which expands it", async () => {
    const { context, page } = await openWith({});
    await openRow(page, "tc");
    const cards = page.locator('[data-thread-reader="tc"] [data-message-card]');
    assert.equal(await cards.count(), 3);
    assert.equal(await page.locator("[data-show-earlier]").getAttribute("data-show-earlier"), "2");
    await page.locator("[data-show-earlier]").click();
    assert.equal(await cards.count(), 5);
    await page.locator("[data-bottom-replies]").getByRole("button", { name: "Atsakyti", exact: true }).click();
    assert.match(await page.locator("[data-reply-box] [aria-label=Kam]").inputValue(), /ona@example\.org/);
    assert.equal(await page.locator("[data-reply-box]").getAttribute("data-reply-subject"), "Re: Ilgas pokalbis");
    await context.close();
  });

  test("with delayed marking a thread is marked read after 3 s, and one left at 2 s is not", async () => {
    const context = await session.context();
    await session.world.invoke("save_prefs", { prefs: { onboarded: true, markRead: "delay" } });
    const { page, sent } = await session.open(context);
    const actions = () => sent.filter((s) => s.command === "thread_action").map((s) => JSON.parse(s.body ?? "{}"));
    // The 3 s start once the host's copy of the thread is in; the cards come earlier, from the local one.
    const opened = async (thread) => {
      await openRow(page, thread);
      await waitFor(() => sent.some((s) => s.command === "open_thread" && s.answered && JSON.parse(s.body).threadId === thread), `${thread}'s answer`);
    };
    await pauseClock(page);
    await opened("td");
    await page.clock.runFor(2000);
    await opened("te");
    await page.clock.runFor(2000);
    assert.deepEqual(actions(), []);
    await page.clock.runFor(1100);
    await waitFor(() => actions().length > 0, "the read mark");
    assert.deepEqual(actions().map((a) => [a.threadId, a.action]), [["te", "read"]]);
    await context.close();
  });

  test("blocking the sender from a card's menu asks first, then blocks", async () => {
    const { context, page, sent } = await openWith({});
    await openRow(page, "tb");
    await page.locator('[data-thread-reader="tb"]').getByRole("button", { name: "Daugiau" }).first().click();
    await page.getByRole("menuitem", { name: "Blokuoti siuntėją" }).click();
    const dialog = page.locator('[data-sender-dialog="block"]');
    // The choice to move the sender's mail shows once their count arrives, as a user sees it.
    await dialog.getByText("Perkelti į šiukšlinę ir jau gautus laiškus").waitFor();
    await dialog.locator("[data-confirm]").click();
    await page.getByText("Siuntėjas užblokuotas").waitFor();
    const block = sent.find((s) => s.command === "block_sender");
    assert.deepEqual(JSON.parse(block.body), { email: "reklama@example.org", existing: true, account: null });
    assert.deepEqual(await session.world.invoke("blocked_senders", {}), ["reklama@example.org"]);
    await page.locator('[data-thread="tb"]').waitFor({ state: "detached" });
    await session.world.invoke("unblock_sender", { email: "reklama@example.org" });
    await context.close();
  });

  test("a file dropped on the window joins the reply once and may then be read", async (t) => {
    const { context, page } = await openWith({});
    await openRow(page, "td");
    const file = join(tempFolder(t, "drop"), "planas.txt");
    writeFileSync(file, "Planas");
    const host = session.world.host;
    const drop = () => fetch(`${host.base}/test/drop?target=main`, { method: "POST", headers: { "X-Token": host.token }, body: JSON.stringify([file]) });
    await drop();
    await page.locator("[data-reply-files] [data-raw]").first().waitFor();
    await drop();
    await page.waitForTimeout(200);
    assert.deepEqual(await page.locator("[data-reply-files] [data-raw]").allTextContents(), ["planas.txt"]);
    assert.equal(Buffer.from(await session.world.invoke("local_file_data", { path: file }), "base64").toString(), "Planas");
    await context.close();
  });

  test("a summary comes from the AI provider on request", async () => {
    const { context, page, sent } = await openWith({});
    await openRow(page, "tc");
    await page.getByRole("button", { name: "AI santrauka" }).click();
    const text = await (await page.waitForSelector("[data-summary-text]")).textContent();
    assert.ok(text.trim().length > 0);
    assert.ok(sent.some((s) => s.command === "summarize_thread" && JSON.parse(s.body).threadId === "tc"));
    await context.close();
  });

  test("a German mail offers a translation, and declining the language stores it as the user's", async () => {
    const { context, page } = await openWith({ myLangsAdd: [], myLangsRemove: [] });
    await openRow(page, "tg");
    const banner = page.locator("[data-translation-banner]");
    await banner.waitFor();
    assert.match(await banner.textContent(), /Laiškas kita kalba/);
    await banner.getByRole("button", { name: "Išversti" }).click();
    await page.getByText("Išversta su AI").waitFor();
    await banner.getByRole("button", { name: "Rodyti originalą" }).click();
    await openRow(page, "td");
    await openRow(page, "tg");
    await page.locator("[data-translation-banner]").getByRole("button", { name: "Nesiūlyti šiai kalbai" }).click();
    for (let i = 0; i < 100; ++i) {
      const prefs = await session.world.invoke("get_prefs", {});
      if ((prefs?.myLangsAdd ?? []).includes("de")) break;
      assert.ok(i < 99, "myLangsAdd never held de");
      await new Promise((r) => setTimeout(r, 50));
    }
    await page.locator("[data-translation-banner]").waitFor({ state: "detached" });
    await context.close();
  });

  test("a label made in the picker goes on the thread; a removal the server refuses comes back", async () => {
    const { context, page, sent } = await openWith({});
    await openRow(page, "tg");
    await page.locator('[data-thread-reader="tg"] [aria-label="Žymos"]').first().click();
    await page.getByPlaceholder("Žymos pavadinimas").fill("Pasiūlymai");
    await page.keyboard.press("Enter");
    const chip = page.locator('[data-thread-reader="tg"] [data-label-chip]');
    await chip.waitFor();
    assert.equal(await chip.textContent(), "Pasiūlymai");
    assert.ok(sent.some((s) => s.command === "create_label"));
    await page.keyboard.press("Escape");
    const refused = { status: 500, body: '{"error":{"code":500,"message":"backend"}}' };
    for (const route of ["POST /gmail/v1/users/me/threads/{id}/modify", "POST /gmail/v1/users/me/messages/batchModify"])
      await session.world.script(route, refused, -1);
    await chip.getByRole("button", { name: "Nuimti žymą" }).click();
    // The refusal's toast comes once the chip is back.
    await page.getByText(/500|backend/).first().waitFor();
    assert.equal(await chip.count(), 1);
    const removal = sent.filter((s) => s.command === "thread_labels").at(-1);
    assert.equal(JSON.parse(removal.body).remove.length, 1);
    await context.close();
  });

  test("leaving a list by mail sends the request and marks the sender", async () => {
    const { context, page } = await openWith({});
    await openRow(page, "tn");
    const card = page.locator('[data-thread-reader="tn"] [data-message-card]');
    await card.getByRole("button", { name: "Atsisakyti prenumeratos" }).click();
    const dialog = page.locator('[data-sender-dialog="unsubscribe"]');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /unsub@news\.example\.org\./);
    await dialog.locator("[data-confirm]").click();
    await page.getByText("Prenumeratos atsisakyta").first().waitFor();
    await card.getByText("Prenumeratos atsisakyta").waitFor();
    const sent = (await session.world.control("gmail/sent")).sent.map((m) => Buffer.from(m.raw, "base64url").toString());
    assert.ok(sent.some((m) => /^To: unsub@news\.example\.org\r?$/m.test(m) && /^Subject: stop\r?$/m.test(m)), sent.join("\n---\n"));
    await context.close();
  });

  test("text selected inside a body becomes the reply's quotation", async () => {
    const { context, page } = await openWith({ remoteImages: "always" });
    await openRow(page, "th");
    const body = page.locator('[data-thread-reader="th"] [data-message-body]');
    await body.locator("css=p").first().waitFor();
    const box = await body.evaluate((hostEl) => {
      const p = hostEl.shadowRoot.querySelector("p");
      const range = document.createRange();
      range.selectNodeContents(p);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
      const r = p.getBoundingClientRect();
      return { x: r.left + 5, y: r.top + 5 };
    });
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    await body.evaluate((hostEl) => {
      const p = hostEl.shadowRoot.querySelector("p");
      const range = document.createRange();
      range.selectNodeContents(p);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
    });
    await page.mouse.up();
    await page.locator("[data-quote-button]").click();
    await page.locator("#reply-box blockquote").waitFor();
    assert.equal(await page.locator("#reply-box blockquote").innerText(), "Sveiki");
    await context.close();
  });

  test("an inline image fills in from the message's attachment", async () => {
    const { context, page } = await openWith({ remoteImages: "ask" });
    await openRow(page, "ti");
    const body = page.locator('[data-thread-reader="ti"] [data-message-body]');
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-thread-reader="ti"] [data-message-body]')?.shadowRoot?.getElementById("logo");
      return img && img.getAttribute("src").startsWith("data:image/png;base64,") && img.naturalWidth === 1;
    });
    assert.equal(await page.getByText("Paveikslėliai iš interneto užblokuoti").count(), 0);
    assert.equal(await body.locator("css=img").count(), 1);
    await context.close();
  });

  test("a search hit in the middle of a six-message thread expands it and opens the hit", async () => {
    const { context, page } = await openWith({});
    await page.locator("[data-search-field]").fill("zuikis");
    // The row is in the inbox already; open it once the search has taken effect.
    await page.waitForFunction(() => document.querySelector("[data-list-title]")?.textContent === "Paieška");
    await page.locator('[data-thread="ts"]').waitFor();
    await openRow(page, "ts");
    const cards = page.locator('[data-thread-reader="ts"] [data-message-card]');
    await page.waitForFunction(() => document.querySelectorAll('[data-thread-reader="ts"] [data-message-card]').length === 6);
    assert.equal(await page.locator("[data-show-earlier]").count(), 0);
    const open = await cards.evaluateAll((list) => list.filter((c) => c.hasAttribute("data-open")).map((c) => c.dataset.messageCard));
    assert.ok(open.includes("s3") && open.includes("s6"), open.join(","));
    assert.equal(await page.locator('[data-message-card="s3"] mark').first().textContent(), "zuikis");
    await context.close();
  });

  test("a thread of drafts only opens its draft once, and shows it as a draft afterwards", async () => {
    const { context, page, sent } = await openWith({});
    await page.locator("[data-sidebar] nav button", { hasText: /^Juodraščiai/ }).click();
    await page.waitForSelector('[data-list-title]:has-text("Juodraščiai")');
    await page.locator('[data-thread="tdr"]').click();
    const composer = page.locator('[data-composer="draft:dr-only"]');
    await composer.waitFor();
    assert.match(await composer.locator("[aria-label=Kam]").inputValue(), /ona@example\.org/);
    assert.equal(await composer.locator("[data-composer-subject]").inputValue(), "Neišsiųstas planas");

    // Closing the composer brings the reader back, which does not open the draft a second time.
    await composer.getByRole("button", { name: "Uždaryti (juodraštis lieka)" }).click();
    const drafts = page.locator("[data-drafts-only]");
    await drafts.waitFor();
    assert.equal(await drafts.locator("h2").textContent(), "Neišsiųstas planas");
    const card = drafts.locator("article");
    assert.equal(await card.count(), 1);
    assert.match(await card.textContent(), /Juodraštis.*Kam: ona@example\.org.*Juodraščio tekstas/s);
    await card.getByRole("button", { name: "Redaguoti ir siųsti" }).click();
    await composer.waitFor();
    // One draft look-up for the automatic open, one for the button, none for the reader's return.
    assert.equal(sent.filter((s) => s.command === "draft_id").length, 2);
    await context.close();
  });
});
