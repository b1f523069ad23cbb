// The front end against the test host in Chromium: boot, commands, events, the page policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

let context;

const rig = hostAndBrowser(async () => {
  context = await rig.browser.newContext(contextOptions);
});

async function testPage(query = "") {
  const page = await context.newPage();
  await page.goto(rig.host.page("/test/index.html", query));
  await page.waitForSelector("body[data-ready=true]", { state: "attached" });
  return page;
}

// Injects an event until every listening page of the label has a stream open.
async function emitWhenListening(event, payload, target, streams) {
  for (let i = 0; i < 200; ++i) {
    const reached = Number(await (await rig.host.post(`/test/emit/ping${target ? `?target=${target}` : ""}`)).text());
    if (reached >= streams) break;
    await new Promise((r) => setTimeout(r, 25));
  }
  const query = target ? `?target=${target}` : "";
  return rig.host.post(`/test/emit/${event}${query}`, payload);
}

describe("the embedded front end", () => {
  test("boots the main view and a pop-out view", async () => {
    const page = await context.newPage();
    const response = await page.goto(rig.host.page("/"));
    assert.match(await response.text(), /<html lang="lt">/);
    await page.waitForSelector("[data-view=main]");
    assert.equal(await page.title(), "Brindlet");

    await page.goto(rig.host.page("/index.html", "w=message&id=t1~m2"));
    await page.waitForSelector("[data-view=message][data-thread=t1]");
    await page.close();
  });

  test("blocks inline scripts and other origins", async () => {
    const page = await context.newPage();
    const response = await page.goto(rig.host.page("/"));
    assert.match(response.headers()["content-security-policy"], /script-src 'self' 'sha256-/);
    await page.waitForSelector("[data-view=main]");
    const outcome = await page.evaluate(async () => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.head.appendChild(script);
      let fetched = "no";
      try {
        await fetch("https://example.com/");
        fetched = "yes";
      } catch {}
      // Violations are reported as tasks of their own: wait for both kinds, for a while at most.
      const both = () => ["script-src", "connect-src"].every((k) => violations.some((d) => d.startsWith(k)));
      for (let i = 0; i < 200 && !both(); ++i) await new Promise((r) => setTimeout(r, 25));
      return { inlineRan: window.inlineRan === true, fetched, violations };
    });
    assert.equal(outcome.inlineRan, false);
    assert.equal(outcome.fetched, "no");
    assert.ok(outcome.violations.some((d) => d.startsWith("script-src")), outcome.violations.join());
    assert.ok(outcome.violations.some((d) => d.startsWith("connect-src")), outcome.violations.join());
    assert.equal(new URL(page.url()).origin, rig.host.base);
    await page.close();
  });
});

describe("commands and events", () => {
  test("api calls reach the core and refusals carry its text", async () => {
    const page = await testPage();
    assert.deepEqual(await page.evaluate(() => window.bq.api.takeMailto()), []);
    const missing = await page.evaluate(() => window.bq.invoke("log_client", { level: "x" }).catch((e) => e));
    assert.equal(missing, "invalid args `msg` for command `log_client`: command log_client missing required key msg");
    const unknown = await page.evaluate(() => window.bq.invoke("Sync").catch((e) => e));
    assert.equal(unknown, "Command Sync not found");
    const denied = await page.evaluate(() => window.bq.invoke("plugin:window|show").catch((e) => e));
    assert.equal(denied, "Command plugin:window|show not allowed by ACL");
    const forbidden = await fetch(`${rig.host.base}/invoke/take_mailto`, { method: "POST", body: "{}" });
    assert.equal(forbidden.status, 403);
    await page.close();
  });

  test("a core event reaches the window it names", async () => {
    const main = await testPage();
    const reminder = await testPage("w=reminder");
    assert.equal(await reminder.evaluate(() => window.bq.label), "reminder");
    await main.evaluate(() => window.bq.listen("reminders-changed"));
    await reminder.evaluate(() => window.bq.listen("reminders-changed"));
    await emitWhenListening("reminders-changed", null, "reminder", 1);
    await reminder.waitForFunction(() => window.received.includes("reminders-changed null"));
    assert.deepEqual(await main.evaluate(() => window.received), []);
    await main.close();
    await reminder.close();
  });

  test("a page broadcast reaches every window, the sender too", async () => {
    const main = await testPage();
    const popout = await testPage("w=thread&id=t1");
    for (const page of [main, popout]) await page.evaluate(() => window.bq.listen("mail-changed"));
    await emitWhenListening("ping", null, null, 2);
    await popout.evaluate(() => window.bq.emit("mail-changed"));
    for (const page of [main, popout]) await page.waitForFunction(() => window.received.includes("mail-changed null"));
    await main.close();
    await popout.close();
  });
});
