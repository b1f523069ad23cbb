// Remote content and unsubscribing on the real core, with one https server standing for every
// remote host (*.brindlet.test, mapped to loopback for Chromium and for the core's one-click
// request), and inline pictures of an IMAP mailbox on Dovecot.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { mailDate, testMoment } from "./clock.mjs";
import { startImageServer } from "./image-server.mjs";
import { mainSession, openRow, waitFor } from "./main-support.mjs";

const session = mainSession({
  imap: true,
  args: (mail) => ["--unsub-ca", mail.ca_file, "--unsub-resolve", "unsub.brindlet.test=127.0.0.1"],
  browserArgs: ["--host-resolver-rules=MAP *.brindlet.test 127.0.0.1"],
});
const corpus = join(fileURLToPath(new URL(".", import.meta.url)), "..", "support", "fixtures", "eml", "remote");
const imapUser = "alice@brindlet.test";
const minute = 60_000;
const start = testMoment - 60 * minute;
let images;

// What a page of the program may fetch: its own files and the command and event routes.
const own = (url, base) => url.startsWith(`${base}/`) && /^\/(invoke\/|assets\/|events|locales\/|\?|$)/.test(url.slice(base.length));

// The paths of the forms corpus that arrive once "Rodyti" is pressed. The rest never do: the relative
// path is the test host's, which has no such file; @import is refused by style-src (no https:);
// <use> pointing outside is removed by the sanitiser; Chromium uses no @font-face of a shadow root,
// where the body lives. The cursor's image loads once the pointer is over it.
const shownPaths = [
  "/background-attr.png",
  "/border-image.png",
  "/css-escape.png",
  "/cursor.png",
  "/http.png",
  "/https.png",
  "/image-set.png",
  "/inline-url.png",
  "/list-style.png",
  "/picture.png",
  "/poster.png",
  "/protocol-relative.png",
  "/srcset.png",
  "/svg-image.png",
  "/upper.png",
];

const fixture = (name) => readFileSync(join(corpus, name), "utf8").replaceAll("{{PORT}}", String(images.port));

function listMail({ id, subject, unsubscribe, post }) {
  return [
    "From: Naujienos <news@news.example.org>",
    "To: testas@example.org",
    `Subject: ${subject}`,
    `Message-ID: <${id}@example.org>`,
    "List-Id: <news.example.org>",
    `List-Unsubscribe: <${unsubscribe}>`,
    ...(post ? ["List-Unsubscribe-Post: List-Unsubscribe=One-Click"] : []),
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=utf-8",
    "",
    "Šios savaitės naujienos",
  ].join("\r\n");
}

async function openWith(prefs) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, markRead: "never", ...prefs } });
  const context = await session.context({ ignoreHTTPSErrors: true });
  await context.addInitScript(() => {
    localStorage.setItem("bq-unified", "0");
    window.hostileCalls = 0;
    window.__hostile = () => (window.hostileCalls += 1);
  });
  return { context, ...(await session.open(context)) };
}

describe("remote content and unsubscribing", () => {
  before(async () => {
    const world = session.world;
    images = await startImageServer({ cert: world.mail.server_cert, key: world.mail.server_key });
    await world.signInGmail();
    await world.seedEml(fixture("forms.eml"), { id: "r1", threadId: "tr", internalDate: start });
    await world.seedEml(fixture("tracker.eml"), { id: "k1", threadId: "tk", internalDate: start + minute });
    await world.seedEml(fixture("hidden-forms.eml"), { id: "h1", threadId: "th", internalDate: start + 5 * minute });
    await world.seedEml(listMail({ id: "u1", subject: "Vienu spustelėjimu", unsubscribe: images.url("unsub", "/one-click?u=7"), post: true }), {
      id: "u1",
      threadId: "tu",
      internalDate: start + 2 * minute,
    });
    await world.seedEml(listMail({ id: "f1", subject: "Neveikiantis atsisakymas", unsubscribe: images.url("unsub", "/refuse?u=9"), post: true }), {
      id: "f1",
      threadId: "tf",
      internalDate: start + 4 * minute,
    });
    await world.seedEml(listMail({ id: "w1", subject: "Per svetainę", unsubscribe: images.url("unsub", "/page?u=8") }), {
      id: "w1",
      threadId: "tw",
      internalDate: start + 3 * minute,
    });
    await world.invoke("sync", {});
  });
  after(() => images?.stop());

  test("with Klausti no remote form is fetched; Rodyti fetches those the page policy allows", async () => {
    images.clear();
    const { context, page } = await openWith({ remoteImages: "ask", blockTrackers: true });
    const base = session.world.host.base;
    const stray = [];
    page.on("request", (r) => !own(r.url(), base) && stray.push(r.url()));
    await openRow(page, "tr");
    await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    await page.locator('[data-thread-reader="tr"] [data-message-body]').locator("css=.cur").hover();
    await page.waitForTimeout(500);
    assert.deepEqual(stray, []);
    assert.deepEqual(images.log, []);

    await page.getByRole("button", { name: "Rodyti" }).click();
    await waitFor(() => images.paths().length >= shownPaths.length, "the shown forms", 400).catch(() => undefined);
    await page.locator('[data-thread-reader="tr"] [data-message-body]').locator("css=.cur").hover();
    // The hovered cursor is fetched only now; the short pause after it lets a stray form show.
    await waitFor(() => images.paths().length >= shownPaths.length, "the shown forms and the cursor", 800).catch(() => undefined);
    await page.waitForTimeout(300);
    assert.deepEqual(images.paths(), shownPaths);
    // An http: address arrives upgraded, on the same https server.
    assert.ok(images.log.every((r) => r.method === "GET" && r.host === `img.brindlet.test:${images.port}`));
    await context.close();
  });

  test("with Klausti SVG presentation attributes and addresses in custom properties fetch nothing, and the banner shows", async () => {
    images.clear();
    const { context, page } = await openWith({ remoteImages: "ask", blockTrackers: true });
    const base = session.world.host.base;
    const stray = [];
    page.on("request", (r) => !own(r.url(), base) && stray.push(r.url()));
    await openRow(page, "th");
    await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
    await page.locator('[data-thread-reader="th"] [data-message-body]').locator("css=p", { hasText: "Paslėpti keliai" }).waitFor();
    // Loads start with the layout; a short pause lets a stray one show.
    await page.waitForTimeout(500);
    assert.deepEqual(stray, []);
    assert.deepEqual(images.log, []);
    await context.close();
  });

  test("a tracking pixel never loads while trackers are blocked, and does once they are not", async () => {
    for (const [blockTrackers, expected] of [
      [true, ["/banner.png"]],
      [false, ["/banner.png", "/open/pixel.gif"]],
    ]) {
      images.clear();
      const { context, page } = await openWith({ remoteImages: "ask", blockTrackers });
      await openRow(page, "tk");
      await page.getByText("Paveikslėliai iš interneto užblokuoti").waitFor();
      assert.deepEqual(images.log, [], `blockTrackers ${blockTrackers}, before Rodyti`);
      await page.getByRole("button", { name: "Rodyti" }).click();
      await waitFor(() => images.paths().length >= expected.length, "the shown images");
      await page.waitForTimeout(300);
      assert.deepEqual(images.paths(), expected, `blockTrackers ${blockTrackers}`);
      await context.close();
    }
  });

  test("one-click unsubscribing posts to the sender's https endpoint once", async () => {
    images.clear();
    const { context, page, sent } = await openWith({});
    await openRow(page, "tu");
    await page.locator('[data-thread-reader="tu"] [data-message-card]').getByRole("button", { name: "Atsisakyti prenumeratos" }).click();
    const dialog = page.locator('[data-sender-dialog="unsubscribe"]');
    await dialog.waitFor();
    await dialog.locator("[data-confirm]").click();
    await page.getByText("Prenumeratos atsisakyta").first().waitFor();
    assert.deepEqual(
      images.log.map((r) => [r.method, r.host, r.path, r.query, r.body]),
      [["POST", `unsub.brindlet.test:${images.port}`, "/one-click", "?u=7", "List-Unsubscribe=One-Click"]],
    );
    assert.deepEqual(JSON.parse(sent.find((s) => s.command === "unsubscribe").body).how, "post");
    await context.close();
  });

  test("a refused one-click request says so, and its page then opens only through the guard", async () => {
    images.clear();
    const { context, page } = await openWith({});
    const before = (await session.world.calls()).length;
    await openRow(page, "tf");
    await page.locator('[data-thread-reader="tf"] [data-message-card]').getByRole("button", { name: "Atsisakyti prenumeratos" }).click();
    await page.locator('[data-sender-dialog="unsubscribe"] [data-confirm]').click();
    const offer = page.getByRole("button", { name: "Atidaryti puslapį" });
    await offer.waitFor();
    // The dialog stays, no longer busy, and the toast's offer is taken with the first click.
    const dialog = page.locator('[data-sender-dialog="unsubscribe"]');
    assert.ok(await dialog.locator("[data-confirm]").isEnabled());
    await offer.click();
    await page.locator("[data-link-guard]").getByRole("button", { name: "Atidaryti", exact: true }).click();
    await page.locator("[data-link-guard]").waitFor({ state: "detached" });
    assert.equal(await dialog.count(), 1, "the dialog is still open for another try");
    const url = images.url("unsub", "/refuse?u=9");
    await waitFor(async () => (await session.world.calls()).slice(before).includes(`opener.open_url ${url}`), "the opened page");
    assert.deepEqual(images.log.map((r) => [r.method, r.path]), [["POST", "/refuse"]]);
    assert.equal(await page.getByText("Prenumeratos atsisakyta").count(), 0);
    await context.close();
  });

  test("a sender's unsubscribe page opens only through the link guard", async () => {
    images.clear();
    const { context, page } = await openWith({});
    const before = (await session.world.calls()).length;
    const opened = async () => (await session.world.calls()).slice(before).filter((c) => c.startsWith("opener.open_url"));
    await openRow(page, "tw");
    await page.locator('[data-thread-reader="tw"] [data-message-card]').getByRole("button", { name: "Atsisakyti prenumeratos" }).click();
    const dialog = page.locator('[data-sender-dialog="unsubscribe"]');
    await dialog.locator("[data-confirm]").click();
    const guard = page.locator("[data-link-guard]");
    await guard.waitFor();
    assert.deepEqual(await opened(), []);
    await guard.getByRole("button", { name: "Atidaryti", exact: true }).click();
    await waitFor(async () => (await opened()).length === 1, "the opened page");
    assert.deepEqual(await opened(), [`opener.open_url ${images.url("unsub", "/page?u=8")}`]);
    assert.deepEqual(images.log, [], "the core itself fetched nothing");
    // The page is where the user confirms: the sender is not marked as left.
    await page.getByText("Atidarytas siuntėjo puslapis – ten patvirtink atsisakymą").first().waitFor();
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("bq-unsubscribed") ?? "[]")), []);
    await page.locator('[data-thread-reader="tw"] [data-message-card]').getByRole("button", { name: "Atsisakyti prenumeratos" }).waitFor();
    await context.close();
  });

  test("an IMAP message's inline picture fills in from Dovecot, hostile mail there runs nothing, and a list is left by mail through the SMTP sink", async () => {
    const world = session.world;
    const png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const related = [
      "From: Ona <ona@example.org>", `To: ${imapUser}`, "Subject: Logotipas per IMAP", "Message-ID: <imap-cid@example.org>", `Date: ${mailDate(testMoment)}`,
      "MIME-Version: 1.0", 'Content-Type: multipart/related; boundary="b1"', "", "--b1", 'Content-Type: text/html; charset="utf-8"', "",
      '<html><body><p>Logotipas:</p><img id="logo" src="cid:logo@imap" width="40" height="40"></body></html>', "--b1",
      "Content-Type: image/png", "Content-ID: <logo@imap>", "Content-Disposition: inline; filename=logo.png", "Content-Transfer-Encoding: base64", "", png, "--b1--", "",
    ].join("\r\n");
    const gmailId = (await world.invoke("list_accounts")).accounts.find((a) => a.email !== "").id;
    const guess = await world.invoke("guess_imap", { email: imapUser });
    await world.invoke("add_imap_account", {
      input: { email: imapUser, name: "Alisa", imap_host: guess.imap_host, imap_port: guess.imap_port, smtp_host: guess.smtp_host, smtp_port: guess.smtp_port, username: imapUser, password: "alice-Vx7-secret" },
    });
    await world.imapSave(imapUser, related);
    for (const file of ["script.eml", "svg.eml"]) await world.imapSave(imapUser, readFileSync(join(corpus, "..", "hostile", file), "utf8"));
    await world.imapSave(imapUser, listMail({ id: "imap-list", subject: "IMAP naujienos", unsubscribe: "mailto:leave@news.example.org?subject=atsisakau" }));
    const imapId = (await world.invoke("list_accounts")).accounts.find((a) => a.email === imapUser).id;
    await world.invoke("switch_account", { id: imapId });
    try {
      const { context, page, sent } = await openWith({ remoteImages: "ask" });
      const row = page.locator("[data-thread]", { hasText: "Logotipas per IMAP" });
      await row.waitFor({ timeout: 20_000 });
      await row.click();
      await page.waitForFunction(() => {
        const img = document.querySelector("[data-message-body]")?.shadowRoot?.getElementById("logo");
        return img && img.getAttribute("src").startsWith("data:image/png;base64,") && img.naturalWidth === 1;
      });
      assert.equal(await page.getByText("Paveikslėliai iš interneto užblokuoti").count(), 0);
      const asked = sent.filter((s) => s.command === "attachment_data").map((s) => JSON.parse(s.body));
      assert.equal(asked.length, 1);
      assert.ok(!asked[0].attachmentId.startsWith("data:"), "fetched from the server, not carried in the id");

      await page.locator("[data-thread]", { hasText: "IMAP naujienos" }).click();
      await page.locator("[data-message-card]").getByRole("button", { name: "Atsisakyti prenumeratos" }).click();
      await page.locator('[data-sender-dialog="unsubscribe"] [data-confirm]').click();
      await page.getByText("Prenumeratos atsisakyta").first().waitFor();
      // Hostile mail synced from Dovecot runs nothing either.
      for (const kind of ["script", "svg"]) {
        await page.locator("[data-thread]", { hasText: `Priešiškas ${kind}` }).click();
        await page.locator("[data-message-body]").locator("css=p", { hasText: `Laiškas ${kind}` }).waitFor();
        await page.waitForTimeout(200);
      }
      assert.equal(await page.evaluate(() => window.hostileCalls), 0);
      const records = () => readFileSync(world.mail.smtp_records, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
      const message = await waitFor(() => records().find((r) => r.event === "message" && r.rcpt_tos.includes("leave@news.example.org")), "the unsubscribe mail");
      assert.equal(message.mail_from, imapUser);
      assert.match(readFileSync(message.data_file, "utf8"), /^Subject: atsisakau\r?$/m);
      await context.close();
    } finally {
      await world.invoke("switch_account", { id: gmailId });
    }
  });
});
