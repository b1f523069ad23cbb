// The search field on the real main page: local filtering, the remote search's delays, folder limits,
// chips, pages, the cache and stale answers.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { isoDay, localMs, momentParts, testMoment } from "./clock.mjs";
import { mainSession, pauseClock, row, waitFor } from "./main-support.mjs";
import { account, answerAtPage, held, signedInSettings } from "./search-support.mjs";

const session = mainSession();
const label = { id: "Label_7", name: "Projektai / 2026", color: null };

async function open({ accounts = [account("main")], remote = () => ({ items: [], next_page: null }), local = () => [], more = {} } = {}) {
  const context = await session.context();
  const page = await context.newPage();
  const seen = await answerAtPage(page, {
    get_settings: () => signedInSettings(),
    list_accounts: () => ({ active: accounts[0].id, accounts }),
    labels: () => [label],
    list_messages: local,
    list_unified: local,
    search_remote: remote,
    search_excerpts: () => ({}),
    ...more,
  });
  await page.goto(session.world.host.page("/"));
  await page.waitForSelector('[data-view="main"] [data-list-column]');
  // The page asks for the labels once the settings and the accounts are in: a search typed before
  // those arrive is started again when they do, at a time the paused clock never reaches.
  await waitFor(() => seen.some((s) => s.command === "labels"), "the settings and the accounts");
  await pauseClock(page);
  const searches = () => seen.filter((s) => s.command === "search_remote").map((s) => s.body);
  return { context, page, seen, searches };
}

const type = (page, text) => page.fill("[data-search-field]", text);

describe("remote search", () => {
  test("one letter sends nothing; two wait 900 ms and three 400 ms after the typing delay", async () => {
    const { context, page, searches } = await open();
    await type(page, "a");
    await page.clock.runFor(3000);
    assert.deepEqual(searches(), []);
    await type(page, "ab");
    await page.clock.runFor(200 + 890);
    assert.deepEqual(searches(), []);
    await page.clock.runFor(20);
    await waitFor(() => searches().length === 1, "the two-letter search");
    assert.deepEqual(searches()[0], { query: "ab", page: null });
    await type(page, "abc");
    await page.clock.runFor(200 + 390);
    assert.equal(searches().length, 1);
    await page.clock.runFor(20);
    await waitFor(() => searches().length === 2, "the three-letter search");
    await context.close();
  });

  test("in a label the query carries the label's slug; a repeat within 60 s asks nothing", async () => {
    const { context, page, searches } = await open({ remote: () => ({ items: [row("r1", testMoment)], next_page: null }) });
    await page.getByRole("button", { name: /Projektai \/ 2026/ }).first().click();
    await type(page, "sąmata");
    await page.clock.runFor(700);
    await waitFor(() => searches().length === 1, "the search");
    assert.equal(searches()[0].query, "sąmata label:projektai-2026");
    await page.waitForSelector('[data-thread="r1"]');
    await page.press("[data-search-field]", "Enter");
    await page.clock.runFor(100);
    assert.equal(searches().length, 1, "the cache answers the repeat");
    await context.close();
  });

  test("chips show the remote rows alone; the next page adds no duplicates", async () => {
    const now = testMoment;
    const { context, page, searches } = await open({
      local: () => [row("local1", now)],
      remote: ({ page: token }) =>
        token ? { items: [row("r2", now - 2000), row("r3", now - 3000)], next_page: null } : { items: [row("r1", now - 1000), row("r2", now - 2000)], next_page: "p2" },
    });
    await page.getByRole("button", { name: "Išplėstinė paieška" }).click();
    await page.locator('[data-form-field="words"]').fill("sutartis");
    await page.locator("[data-search-form]").getByText("Neperskaityti", { exact: true }).click();
    await page.getByRole("button", { name: "Ieškoti", exact: true }).click();
    await page.clock.runFor(700);
    await waitFor(() => searches().length === 1, "the search");
    assert.equal(searches()[0].query, "sutartis is:unread");
    await page.waitForSelector('[data-thread="r1"]');
    assert.equal(await page.locator('[data-thread="local1"]').count(), 0, "chips hide the local rows");
    assert.match(await page.locator("[data-search-results]").textContent(), /2\+/);
    await page.locator("[data-thread-list]").evaluate((el) => el.dispatchEvent(new Event("scroll")));
    await waitFor(() => searches().length === 2, "the next page");
    assert.equal(searches()[1].page, "p2");
    await page.waitForSelector('[data-thread="r3"]');
    assert.equal(await page.locator('[data-thread="r2"]').count(), 1);
    await context.close();
  });

  test("with chips, j and Shift-click walk the remote rows shown, not the hidden local ones", async () => {
    const t = 1_781_000_000_000;
    const { context, page, seen } = await open({
      local: () => [row("local1", t), row("local2", t - 500)],
      remote: () => ({ items: [row("r1", t - 1000), row("r2", t - 2000), row("r3", t - 3000)], next_page: null }),
      more: { thread_local: () => [], open_thread: () => [] },
    });
    await page.getByRole("button", { name: "Išplėstinė paieška" }).click();
    await page.locator('[data-form-field="words"]').fill("sutartis");
    await page.locator("[data-search-form]").getByText("Neperskaityti", { exact: true }).click();
    await page.getByRole("button", { name: "Ieškoti", exact: true }).click();
    await page.clock.runFor(700);
    await page.waitForSelector('[data-thread="r3"]');
    await page.evaluate(() => document.activeElement?.blur());
    const opened = () => seen.filter((s) => s.command === "open_thread").map((s) => s.body.threadId);
    await page.keyboard.press("j");
    await waitFor(() => opened().length === 1, "the first row opened");
    await page.keyboard.press("j");
    await waitFor(() => opened().length === 2, "the next row opened");
    assert.deepEqual(opened(), ["r1", "r2"]);
    const panel = page.locator("[data-bulk-panel]");
    await page.click('[data-thread="r1"]', { modifiers: ["Control"] });
    await page.getByRole("button", { name: /Pažymėti visus/ }).waitFor();
    assert.match(await panel.textContent(), /Pažymėti visus \(3\)/);
    await page.click('[data-thread="r3"]', { modifiers: ["Shift"] });
    await waitFor(async () => /^3 pažymėti laiškai/.test((await panel.locator("header").textContent()).trim()), "three rows checked");
    await context.close();
  });

  test("a period counts around the day chosen in the form's date picker", async () => {
    const { context, page, searches } = await open();
    await page.getByRole("button", { name: "Išplėstinė paieška" }).click();
    const form = page.locator("[data-search-form]");
    await form.locator('[data-form-field="words"]').fill("sąskaita");
    await form.locator('[data-form-field="period"]').selectOption("3d");
    // Days of the month before the moment's.
    const at = (n, sep) => isoDay(localMs(momentParts.year, momentParts.month - 1, n)).replaceAll("-", sep);
    const [day, after, before] = [at(10, "-"), at(7, "/"), at(14, "/")];
    await form.getByRole("button", { name: "Data" }).click();
    await page.getByRole("button", { name: "Ankstesnis mėnuo" }).click();
    await page.locator(`[data-day="${day}"]`).click();
    await waitFor(async () => (await form.locator('[data-form-field="date"]').getAttribute("data-value")) === day, "the chosen day");
    await form.getByRole("button", { name: "Ieškoti", exact: true }).click();
    await page.clock.runFor(700);
    await waitFor(() => searches().length === 1, "the search");
    assert.equal(searches()[0].query, `sąskaita after:${after} before:${before}`);
    await context.close();
  });

  test("a held older answer changes nothing; excerpts get at most 150 ids", async () => {
    const first = held();
    const now = testMoment;
    const many = Array.from({ length: 200 }, (_, i) => row(`m${i}`, now - i * 1000));
    const { context, page, seen, searches } = await open({
      local: () => many,
      remote: ({ query }) => (query === "senas" ? first.promise : { items: [row("fresh", now - 500_000)], next_page: null }),
    });
    await type(page, "senas");
    await page.clock.runFor(700);
    await waitFor(() => searches().length === 1, "the first search");
    await type(page, "naujas");
    await page.clock.runFor(700);
    await waitFor(() => searches().length === 2, "the second search");
    first.release({ items: [row("stale", now)], next_page: null });
    await page.waitForSelector('[data-search-results]');
    await page.clock.runFor(200);
    assert.equal(await page.locator('[data-thread="stale"]').count(), 0);
    const excerpts = seen.filter((s) => s.command === "search_excerpts");
    assert.ok(excerpts.length > 0);
    assert.ok(excerpts.every((s) => s.body.threads.length <= 150), "at most 150 threads");
    await context.close();
  });

  for (const [name, accounts] of [
    ["an IMAP account", [account("main", "imap")]],
    ["the unified view", [account("main"), account("b")]],
  ])
    test(`${name} searches only locally, in the inbox too`, async () => {
      const { context, page, seen, searches } = await open({ accounts });
      await type(page, "sutartis");
      await page.clock.runFor(3000);
      await waitFor(() => seen.some((s) => s.command === "list_messages" || s.command === "list_unified"), "the local search");
      assert.deepEqual(searches(), []);
      await context.close();
    });

  // Last: it signs the world's Gmail account in for real.
  test("through the core, the label's slug reaches the Gmail server's q", async () => {
    await session.world.signInGmail();
    const context = await session.context();
    const page = await context.newPage();
    await answerAtPage(page, { labels: () => [label] });
    await page.goto(session.world.host.page("/"));
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    await page.getByRole("button", { name: /Projektai \/ 2026/ }).first().click();
    await type(page, "sąmata");
    const route = "GET /gmail/v1/users/me/threads";
    const asked = await waitFor(async () => (await session.world.requests(route)).map((r) => new URL(r.target, "http://x").searchParams.get("q")).find(Boolean), "the server search");
    assert.equal(asked, "sąmata label:projektai-2026");
    await context.close();
  });
});
