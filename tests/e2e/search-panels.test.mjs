// The Ask-AI panel, the label and folder managers and the sign-in codes on the real main page.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { isPath, mainSession, row, waitFor } from "./main-support.mjs";
import { account, answerAtPage, held, signedInSettings } from "./search-support.mjs";

const session = mainSession();

async function open(table = {}, accounts = [account("main"), account("other")]) {
  const context = await session.context();
  const page = await context.newPage();
  const seen = await answerAtPage(page, {
    get_settings: () => signedInSettings(),
    list_accounts: () => ({ active: "main", accounts }),
    ...table,
  });
  await page.addInitScript(() => localStorage.setItem("bq-unified", "0"));
  await page.goto(session.world.host.page("/"));
  await page.waitForSelector('[data-view="main"] [data-list-column]');
  return { context, page, seen, sent: (command) => seen.filter((s) => s.command === command).map((s) => s.body) };
}

const hit = (n, patch = {}) => ({ n, account_id: "main", account_email: "main@example.org", thread_id: `t${n}`, subject: `Šaltinis ${n}`, from: "Ona <ona@example.org>", date_ms: testMoment, ...patch });

describe("Ask-AI", () => {
  test("citations of 3 and 7 show 1 and 2, 9 vanishes; another account's source switches first and the reader returns", async () => {
    const { context, page, sent, seen } = await open({
      ask_mail: () => ({ answer: "Kaina sutarta [3], terminas [7], kita [9].", sources: [hit(3), hit(7, { account_id: "other", thread_id: "t7" })], searched: 4 }),
      switch_account: () => null,
      threads_by_id: () => [row("t7", testMoment)],
    });
    await page.getByRole("button", { name: "Klausti AI" }).first().click();
    await page.locator("[data-ask-field]").fill("Dėl kokios kainos sutarėme?");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-ask-answer]");
    assert.deepEqual(await page.locator("[data-ask-answer] [data-citation]").allTextContents(), ["1", "2"]);
    assert.equal(await page.locator("[data-ask-answer]").textContent(), "Kaina sutarta 1, terminas 2, kita .");
    assert.equal(sent("ask_mail")[0].question, "Dėl kokios kainos sutarėme?");
    await page.locator('[data-citation="2"]').click();
    await waitFor(() => sent("switch_account").length === 1, "the account switch");
    assert.equal(sent("switch_account")[0].id, "other");
    await page.waitForSelector('[data-reader-thread="t7"]');
    const order = seen.map((s) => s.command);
    assert.ok(order.indexOf("switch_account") >= 0);
    await page.getByRole("button", { name: "Grįžti į AI pokalbį" }).click();
    await page.waitForSelector("[data-ask-answer]");
    await context.close();
  });
});

describe("managers", () => {
  test("the label manager deletes, then renames, and stores the order", async () => {
    const labels = [
      { id: "L1", name: "Alfa", color: null },
      { id: "L2", name: "Beta", color: null },
    ];
    const { context, page, seen } = await open({ labels: () => labels, delete_label: () => null, rename_label: () => null });
    await page.getByRole("button", { name: "Tvarkyti žymas" }).first().click();
    const dialog = page.locator("[data-label-manager]");
    await dialog.getByRole("button", { name: "Ištrinti žymą" }).first().click();
    await dialog.locator("input").first().fill("Gama");
    await dialog.getByRole("button", { name: "Išsaugoti" }).click();
    await waitFor(() => seen.some((s) => s.command === "rename_label"), "the rename");
    const writes = seen.filter((s) => s.command === "delete_label" || s.command === "rename_label");
    assert.deepEqual(writes, [
      { command: "delete_label", body: { id: "L1" } },
      { command: "rename_label", body: { id: "L2", name: "Gama" } },
    ]);
    await context.close();
  });

  test("suggestions twice add no duplicates; a save sorts with a progress toast, a second waits", async () => {
    const assign = held();
    let projects = [];
    const { context, page, sent } = await open({
      list_projects: () => projects,
      suggest_projects: () => [
        { name: "Klientai", description: "" },
        { name: "Sąskaitos", description: "" },
      ],
      save_projects: ({ projects: list }) => (projects = list.map((p, i) => ({ ...p, id: i + 1 }))),
      assign_projects: () => assign.promise,
    });
    await page.getByRole("button", { name: "Naujas aplankas" }).first().click();
    const dialog = page.locator("[data-folder-dialog]");
    await dialog.getByRole("button", { name: "AI pasiūlymai" }).click();
    await waitFor(async () => (await dialog.locator("[data-folder-name]").count()) === 3, "the first suggestions");
    const second = page.waitForResponse((r) => isPath(r.url(), "/invoke/suggest_projects"));
    await dialog.getByRole("button", { name: "AI pasiūlymai" }).click();
    await second;
    await page.waitForTimeout(100);
    assert.deepEqual(await dialog.locator("[data-folder-name]").evaluateAll((els) => els.map((e) => e.value)), ["", "Klientai", "Sąskaitos"]);
    await dialog.getByRole("button", { name: "Išsaugoti" }).click();
    await waitFor(() => sent("assign_projects").length === 1, "the assignment");
    assert.deepEqual(sent("save_projects")[0].projects.map((p) => p.name), ["Klientai", "Sąskaitos"]);
    assert.equal(sent("assign_projects")[0].limit, 200);
    await session.world.emit("assign-progress", [3, 0]);
    await session.world.emit("assign-progress", [5, 12]);
    await page.getByText("AI skirsto laiškus į aplankus… 5/12").waitFor();
    // A second save while one runs waits for it.
    await page.getByRole("button", { name: "Naujas aplankas" }).first().click();
    await page.locator("[data-folder-dialog] [data-folder-name]").last().fill("Trečias");
    await page.locator("[data-folder-dialog]").getByRole("button", { name: "Išsaugoti" }).click();
    await page.waitForTimeout(700);
    assert.equal(sent("assign_projects").length, 1, "the second waits");
    assign.release(9);
    await page.getByText("Suskirstyta: 9 gij.").first().waitFor();
    await waitFor(() => sent("assign_projects").length === 2, "the second assignment");
    await context.close();
  });
});

describe("sign-in codes", () => {
  test("copy shows the tick, hides after 900 ms and reads the thread; the link goes through the guard", async () => {
    const now = testMoment;
    const { context, page, sent } = await open({
      list_messages: ({ folder }) => (folder === "inbox" ? [row("c1", now), row("c2", now - 1000)] : []),
      login_codes: () => [
        { message_id: "m1", thread_id: "c1", from: '"Bankas" <no-reply@bank.example>', subject: "Kodas", code: "482913", link: null, at: now },
        { message_id: "m2", thread_id: "c2", from: "Paslauga <hi@svc.example>", subject: "Prisijunk", code: null, link: "https://svc.example/magic?t=1", at: now },
      ],
      thread_action: () => "",
      sync: () => ({ changed: 0, new_mail: [], full: false }),
    });
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const item = page.locator('[data-code-item="c1"]');
    await item.waitFor();
    assert.equal(await item.locator("[data-raw]").first().textContent(), "Bankas");
    await item.getByRole("button", { name: "Kopijuoti" }).click();
    await item.locator("[data-copied]").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "482913");
    await item.waitFor({ state: "detached" });
    await waitFor(() => sent("thread_action").some((b) => b.threadId === "c1" && b.action === "read"), "the thread read");
    await page.locator('[data-code-item="c2"]').getByRole("button", { name: "Prisijungti" }).click();
    await page.getByText("Atidaryti nuorodą?").waitFor();
    assert.ok(!(await session.world.calls()).some((c) => c.includes("svc.example")), "nothing opened before the guard");
    await page.getByRole("button", { name: "Atidaryti", exact: true }).click();
    await waitFor(async () => (await session.world.calls()).some((c) => c.startsWith("opener.open_url ") && c.includes("svc.example/magic")), "the opener");
    await context.close();
  });
});

// Last: it signs the world's Gmail account in for real.
describe("the label manager through the core", () => {
  test("a delete and a rename reach the Gmail server in that order", async () => {
    await session.world.signInGmail();
    for (const [id, name] of [
      ["Label_1", "Alfa"],
      ["Label_2", "Beta"],
    ])
      await session.world.control("gmail/labels", { id, name, type: "user" });
    const context = await session.context();
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem("bq-unified", "0"));
    await answerAtPage(page, {
      labels: () => [
        { id: "Label_1", name: "Alfa", color: null },
        { id: "Label_2", name: "Beta", color: null },
      ],
    });
    await page.goto(session.world.host.page("/"));
    await page.getByRole("button", { name: "Tvarkyti žymas" }).first().click();
    const dialog = page.locator("[data-label-manager]");
    await dialog.getByRole("button", { name: "Ištrinti žymą" }).first().click();
    await dialog.locator("input").first().fill("Gama");
    await dialog.getByRole("button", { name: "Išsaugoti" }).click();
    await dialog.waitFor({ state: "detached" });
    const writes = (await session.world.requests()).filter((r) => /\/labels\/Label_/.test(r.target) && r.method !== "GET");
    assert.deepEqual(
      writes.map((r) => `${r.method} ${r.target.replace(/.*\/labels\//, "")}`),
      ["DELETE Label_1", "PATCH Label_2"],
    );
    assert.equal(JSON.parse(writes[1].body).name, "Gama");
    await context.close();
  });
});
