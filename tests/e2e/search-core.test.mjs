// Ask-AI and the sign-in codes on the real core: a Gmail account signed in on the fake cloud, its mail
// synced from the Gmail share, the AI provider answered by the fake's AI share.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { mainSession, waitFor } from "./main-support.mjs";

const session = mainSession();
const chatRoute = "POST /v1/chat/completions";
let address = "";

function eml({ from = "Ona Onaitė <ona@example.org>", subject, text, html, messageId }) {
  const type = html ? "text/html" : "text/plain";
  return [`From: ${from}`, `To: ${address}`, `Subject: ${subject}`, `Message-ID: <${messageId}@example.org>`, "MIME-Version: 1.0", `Content-Type: ${type}; charset=utf-8`, "", html ?? text].join("\r\n");
}

const seed = (id, fields, labels = ["INBOX"], ago = 5 * 60_000) =>
  session.world.seedEml(eml({ ...fields, messageId: id }), { id, threadId: `t${id}`, labels, internalDate: testMoment - ago });

async function open() {
  const context = await session.context();
  await context.addInitScript(() => localStorage.setItem("bq-unified", "0"));
  return { context, ...(await session.open(context)) };
}

// The system and user texts of the chat requests the AI share received.
const chats = async () =>
  (await session.world.requests(chatRoute)).map((r) => {
    const [system, user] = JSON.parse(r.body).messages;
    return { system: system.content, user: user.content };
  });

describe("Ask-AI and sign-in codes on the core", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    address = (await world.invoke("get_settings", {})).account_email;
    await seed("kaina", { subject: "Sutarties kaina", text: "Sutarėme, kad sutarties kaina bus 1200 EUR be PVM." }, ["INBOX"], 3 * 3_600_000);
    await seed("pietus", { from: "Petras <petras@example.org>", subject: "Pietūs penktadienį", text: "Einam valgyti į kavinę." }, ["INBOX", "UNREAD"], 2 * 60_000);
    await seed("kodas", { from: '"Bankas" <no-reply@bank.example>', subject: "Prisijungimo kodas", text: "Jūsų vienkartinis prisijungimo kodas: 482913. Niekam jo nesakykite." }, ["INBOX", "UNREAD"], 60_000);
    await seed("nuoroda", { from: "Paslauga <labas@paslauga.lt>", subject: "Prisijungimo nuoroda", html: '<p>Sveiki,</p><p><a href="https://paslauga.lt/magic?t=1">Prisijungti</a></p>' }, ["INBOX", "UNREAD"], 90_000);
    await world.invoke("sync", {});
    // Only on the server: the planner's Gmail query finds it, and the core fetches it to cite it.
    await seed("avansas", { subject: "Avanso sąskaita", text: "Avansas – 300 EUR, apmokėti iki mėnesio pabaigos." }, ["INBOX"], 4 * 3_600_000);
    // The plan, then the answer citing both sources (the store's hit first) and one that does not exist.
    await world.control("ai/answers", { opening: "Tu padedi rasti", text: '{"keywords": ["kain*"], "gmail_query": "avansas", "projects": []}' });
    await world.control("ai/answers", { opening: "Tu esi", text: "Sutarta kaina – 1200 EUR be PVM [2], avansas 300 EUR [1]. Daugiau nieko [9]." });
  });

  test("a question is answered from the mail found in the store and on Gmail, and each citation opens its thread", async () => {
    const earlier = (await chats()).length;
    const { context, page } = await open();
    await page.getByRole("button", { name: "Klausti AI" }).first().click();
    await page.locator("[data-ask-field]").fill("Kokia sutarties kaina?");
    await page.keyboard.press("Enter");
    const answer = page.locator("[data-ask-answer]");
    await answer.waitFor();
    assert.equal(await answer.textContent(), "Sutarta kaina – 1200 EUR be PVM 1, avansas 300 EUR 2. Daugiau nieko .");
    assert.deepEqual(await answer.locator("[data-citation]").allTextContents(), ["1", "2"]);
    const searches = (await session.world.requests("GET /gmail/v1/users/me/messages")).map((r) => new URL(r.target, "http://x").searchParams.get("q"));
    assert.ok(searches.includes("avansas"), `the planner's query reached Gmail: ${searches}`);

    // The plan, then the answer, whose request holds the question and the found mail.
    const sent = (await chats()).slice(earlier);
    const plans = sent.filter((c) => c.system.startsWith("Tu padedi rasti"));
    const answers = sent.filter((c) => c.system.startsWith("Tu esi Testas asmeninis"));
    assert.equal(plans.length, 1);
    assert.equal(answers.length, 1);
    assert.match(plans[0].user, /Kokia sutarties kaina\?/);
    assert.match(answers[0].user, /\[1\] [^\n]*Tema: Avanso sąskaita\nAvansas – 300 EUR/);
    assert.match(answers[0].user, /\[2\] [^\n]*Nuo: Ona Onaitė <ona@example\.org>[^\n]*Tema: Sutarties kaina\nSutarėme, kad sutarties kaina bus 1200 EUR be PVM\./);
    assert.match(answers[0].user, /Klausimas: Kokia sutarties kaina\?$/);
    assert.doesNotMatch(answers[0].user, /Pietūs penktadienį/, "mail without the words stays out");

    await answer.locator('[data-citation="1"]').click();
    await page.locator('[data-reader-thread="tkaina"] [data-thread-reader="tkaina"] [data-message-card]').first().waitFor();
    await page.getByRole("button", { name: "Grįžti į AI pokalbį" }).click();
    await answer.locator('[data-citation="2"]').click();
    await page.locator('[data-thread-reader="tavansas"] [data-message-card]', { hasText: "Avansas – 300 EUR" }).first().waitFor();
    await page.getByRole("button", { name: "Grįžti į AI pokalbį" }).click();
    await answer.waitFor();
    await context.close();
  });

  test("a synced message with a sign-in code shows at the top of the inbox with its code", async () => {
    const { context, page } = await open();
    const item = page.locator('[data-login-codes] [data-code-item="tkodas"]');
    await item.waitFor();
    assert.equal(await item.locator("[data-code]").textContent(), "482913");
    assert.match(await item.textContent(), /Bankas/);
    assert.deepEqual(
      await page.locator("[data-login-codes] [data-code-item]").evaluateAll((els) => els.map((e) => e.dataset.codeItem)),
      ["tkodas", "tnuoroda"],
      "mail without a code or sign-in link shows none",
    );
    // The area sits above the thread list.
    const [codes, list] = await Promise.all([page.locator("[data-login-codes]").boundingBox(), page.locator('[data-thread="tkaina"]').boundingBox()]);
    assert.ok(codes.y < list.y);
    await waitFor(async () => (await page.locator('[data-thread="tkodas"]').count()) === 1, "the code's thread in the list");
    await context.close();
  });

  test("copying a code reads its thread on the server; the sign-in link opens only through the guard", async () => {
    const reads = async () =>
      (await session.world.requests()).filter((r) => r.method === "POST" && /\/threads\/tkodas\/modify/.test(r.target)).map((r) => JSON.parse(r.body));
    const { context, page } = await open();
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const item = page.locator('[data-code-item="tkodas"]');
    await item.getByRole("button", { name: "Kopijuoti" }).click();
    await item.locator("[data-copied]").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "482913");
    await item.waitFor({ state: "detached" });
    await waitFor(async () => (await reads()).some((b) => (b.removeLabelIds ?? []).includes("UNREAD")), "the thread read on the Gmail server");

    const calls = (await session.world.calls()).length;
    await page.locator('[data-code-item="tnuoroda"]').getByRole("button", { name: "Prisijungti" }).click();
    await page.getByText("Atidaryti nuorodą?").waitFor();
    assert.ok(!(await session.world.calls()).slice(calls).some((c) => c.includes("paslauga.lt")), "nothing opened before the guard");
    await page.getByRole("button", { name: "Atidaryti", exact: true }).click();
    await waitFor(async () => (await session.world.calls()).slice(calls).includes("opener.open_url https://paslauga.lt/magic?t=1"), "the opener");
    await context.close();
  });
});
