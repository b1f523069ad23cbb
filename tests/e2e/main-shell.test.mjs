// The main window on the real core: start-up, folder switches, mailto links, notifications, the palette and keys.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { dayAt, localMs, momentParts, partsAt, testMoment, testZone } from "./clock.mjs";
import { eventsOpen, isPath, json, mainSession, row, waitFor } from "./main-support.mjs";

const session = mainSession();

describe("main window", () => {
  test("start-up asks in order: language, settings, then folders and accounts, then mailto and updates", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await waitFor(() => sent.some((s) => s.command === "take_mailto"), "the mailto intake");
    const order = sent.map((s) => s.command);
    const at = (command) => order.indexOf(command);
    assert.ok(at("set_ui_lang") >= 0 && at("set_ui_lang") < at("get_settings"), order.join(" "));
    assert.equal(order.filter((c) => c === "set_ui_lang").length, 1, "the page tells its language once");
    assert.ok(at("get_settings") < at("list_projects"));
    assert.ok(at("get_settings") < at("list_accounts"));
    assert.ok(at("list_accounts") < at("take_mailto"));
    // The seeded settings need no set-up: the mail view shows, with the sidebar's inbox.
    assert.equal(await page.locator("[data-pending-slot=settingspage]").count(), 0);
    assert.ok(await page.getByRole("button", { name: /Gautieji/ }).isVisible());
    await context.close();
  });

  test("a slow answer for the old folder never replaces the new folder's rows", async () => {
    const context = await session.context();
    let releaseInbox;
    const inboxHeld = new Promise((resolve) => (releaseInbox = resolve));
    const { page } = await session.open(context, {
      before: (p) =>
        p.route(
          (url) => isPath(url, "/invoke/list_messages"),
          async (route) => {
            const { folder } = JSON.parse(route.request().postData() ?? "{}");
            if (folder === "inbox") {
              await inboxHeld;
              return route.fulfill(json([row("inbox-1", testMoment)]));
            }
            return route.fulfill(json([row(`${folder}-1`, testMoment, { is_starred: true })]));
          },
        ),
    });
    await page.getByRole("button", { name: /^Pažymėti/ }).first().click();
    await page.waitForSelector('[data-thread="starred-1"]');
    releaseInbox();
    await page.waitForTimeout(300);
    assert.equal(await page.locator('[data-thread="inbox-1"]').count(), 0);
    assert.equal(await page.locator('[data-thread="starred-1"]').count(), 1);
    assert.equal(await page.locator("[data-list-title]").textContent(), "Pažymėti");
    await context.close();
  });

  test("a link queued with /test/mailto fills the composer slot, plus signs kept", async () => {
    const context = await session.context();
    const { page } = await session.open(context);
    await eventsOpen(page);
    await session.world.mailto("mailto:a+b@x.lt?cc=c@x.lt&subject=C++%20kursai&body=1%0D%0A2");
    const to = page.getByRole("combobox", { name: "Kam" });
    await to.waitFor();
    assert.equal(await to.inputValue(), "a+b@x.lt");
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "C++ kursai");
    assert.equal(await page.getByRole("combobox", { name: "Cc" }).inputValue(), "c@x.lt");
    assert.equal(await page.locator(".body-editor").innerText(), "1\n2");
    await context.close();
  });

  test("notification-open with reply opens the thread and queues reply", async () => {
    const context = await session.context();
    const message = { ...row("n1", testMoment, { subject: "Iš pranešimo" }), reply_to: "", cc: "", body_text: "Labas", body_html: "", message_id_header: "<n1@x>", references: "", attachments: [], reaction: "", in_reply_to: "", bulk: "" };
    const { page, sent } = await session.open(context, {
      before: async (p) => {
        await p.route((url) => isPath(url, "/invoke/threads_by_id"), (route) => route.fulfill(json([row("n1", testMoment, { subject: "Iš pranešimo" })])));
        await p.route((url) => isPath(url, "/invoke/thread_local") || isPath(url, "/invoke/open_thread"), (route) => route.fulfill(json([message])));
      },
    });
    await eventsOpen(page);
    await session.world.emit("notification-open", { thread: "n1", reply: true }, "main");
    await page.waitForSelector('[data-reader-thread="n1"] [data-thread-reader="n1"]');
    assert.match(await page.locator('[data-reader-thread="n1"] h2').first().textContent(), /Iš pranešimo/);
    assert.match(await (await page.waitForSelector("[data-reply-box] [aria-label=Kam]")).inputValue(), /ona@example\.org/, "the queued reply opens");
    assert.ok(sent.some((s) => s.command === "threads_by_id" && s.body.includes("n1")));
    await context.close();
  });

  test("the palette opens from the search field but not over a dialog; sablonai finds Šablonai", async () => {
    const context = await session.context();
    const { page } = await session.open(context);
    await page.locator("[data-search-field]").click();
    await page.keyboard.press("Control+k");
    await page.waitForSelector("[data-palette-input]");
    await page.keyboard.type("sablonai");
    assert.ok(await page.locator('[data-entry="s-snippets"]').isVisible());
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-palette-input]", { state: "detached" });
    await page.locator("body").click({ position: { x: 900, y: 400 } });
    await page.keyboard.press("Shift+?");
    await page.waitForSelector("text=Klaviatūros trumpiniai");
    await page.keyboard.press("Control+k");
    await page.waitForTimeout(200);
    assert.equal(await page.locator("[data-palette-input]").count(), 0);
    await context.close();
  });

  test("a context menu on an unchecked row acts on that row alone; Escape closes only the menu", async () => {
    const context = await session.context();
    const rows = [row("r1", testMoment), row("r2", testMoment - 1000), row("r3", testMoment - 2000)];
    const actions = [];
    const { page } = await session.open(context, {
      before: async (p) => {
        await p.route((url) => isPath(url, "/invoke/list_messages"), (route) => route.fulfill(json(rows)));
        await p.route(
          (url) => isPath(url, "/invoke/threads_action"),
          (route) => (actions.push(JSON.parse(route.request().postData())), route.fulfill(json([]))),
        );
      },
    });
    // Not signed in, the inbox stays empty until a folder is picked.
    await page.getByRole("button", { name: /^Neperskaityti/ }).click();
    await page.click('[data-thread="r1"]');
    await page.click('[data-thread="r2"]', { modifiers: ["Control"] });
    await page.click('[data-thread="r3"]', { button: "right" });
    await page.waitForSelector("role=menu");
    await page.keyboard.press("Escape");
    await page.waitForSelector("role=menu", { state: "detached" });
    assert.ok(await page.locator("[data-bulk-panel]").isVisible(), "the checked set stays");
    await page.click('[data-thread="r3"]', { button: "right" });
    await page.getByRole("menuitem", { name: "Pažymėti perskaitytu" }).click();
    await waitFor(() => actions.length > 0, "threads_action");
    assert.deepEqual(actions[0].threadIds, ["r3"]);
    assert.equal(actions[0].action, "read");
    await context.close();
  });
  test("date headers split the rows at the local midnights of today, yesterday, this and last week", async () => {
    // The group of an instant, by calendar days in the page's zone (a day is not always 24 h).
    const monday = -((momentParts.weekday + 6) % 7);
    const bounds = [
      [dayAt(0), "Šiandien"],
      [dayAt(-1), "Vakar"],
      [dayAt(monday), "Ši savaitė"],
      [dayAt(monday - 7), "Praėjusi savaitė"],
    ];
    const monthName = (t) => {
      const p = partsAt(t);
      if (p.year === momentParts.year && p.month === momentParts.month) return "Šis mėnuo";
      const text = new Intl.DateTimeFormat("lt-LT", { timeZone: testZone, month: "long", ...(p.year === momentParts.year ? {} : { year: "numeric" }) }).format(t);
      return text.charAt(0).toUpperCase() + text.slice(1);
    };
    const groupOf = (t) => bounds.find(([from]) => t >= from)?.[1] ?? monthName(t);
    // Each bound and the minute before it, and two older ones.
    const times = [...bounds.flatMap(([from]) => [from, from - 60_000]), dayAt(-40, 12), localMs(momentParts.year - 1, momentParts.month, 15, 12)];
    const rows = times.sort((a, b) => b - a).map((t, i) => row(`d${i}`, t));
    // Tall enough for the list to draw every row and header.
    const context = await session.context({ viewport: { width: 1400, height: 1400 } });
    const { page } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/list_messages"), (route) => route.fulfill(json(rows))),
    });
    await page.getByRole("button", { name: /^Neperskaityti/ }).click();
    await page.locator(`[data-thread="${rows.at(-1).thread_id}"]`).waitFor({ state: "attached" });
    // Headers and rows in list order: each row falls under the last header above it.
    const shown = await page.locator("[data-thread-list] [data-index]").evaluateAll((items) =>
      items.map((el) => [Number(el.dataset.index), el.dataset.thread ?? null, el.textContent.trim()]).sort((a, b) => a[0] - b[0]),
    );
    let header = null;
    const groups = {};
    for (const [, thread, text] of shown) {
      if (thread) groups[thread] = header;
      else header = text;
    }
    assert.deepEqual(groups, Object.fromEntries(rows.map((r) => [r.thread_id, groupOf(r.internal_date)])));
    await context.close();
  });
});
