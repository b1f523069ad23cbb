// The taskbar badge, the tray count and a focus session on the real core.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { isPath, json, mainSession, waitFor } from "./main-support.mjs";

const session = mainSession();

const counts120 = (p) =>
  p.route((url) => isPath(url, "/invoke/counts"), (route) => route.fulfill(json({ inbox_unread: 120, scheduled: 0, folders: {} })));

async function savePrefs(prefs) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, ...prefs } });
}

const overlayCalls = async () => (await session.world.calls()).filter((c) => c.startsWith("plugin:window|set_overlay_icon main "));
const trayBodies = (sent) => sent.filter((s) => s.command === "set_tray_unread").map((s) => JSON.parse(s.body));

// Records the chime's oscillators and gain ramps instead of playing them.
function stubAudio() {
  window.chime = [];
  window.AudioContext = class {
    currentTime = 0;
    destination = {};
    createOscillator() {
      const osc = { type: "", frequency: { value: 0 }, connect() {}, start: (t) => window.chime.push(["start", osc.frequency.value, t]), stop: (t) => window.chime.push(["stop", osc.frequency.value, t]) };
      return osc;
    }
    createGain() {
      const ramp = (name) => (v, t) => window.chime.push([name, v, t]);
      return { gain: { setValueAtTime: ramp("set"), linearRampToValueAtTime: ramp("linear"), exponentialRampToValueAtTime: ramp("exp") }, connect() {} };
    }
    close() {
      window.chime.push(["close"]);
      return Promise.resolve();
    }
  };
}

describe("badge and tray", () => {
  test("120 unread draw a PNG badge and put the count in the tray; without dockBadge the badge is cleared", async () => {
    await savePrefs({ menuBarUnread: true, dockBadge: true });
    const context = await session.context();
    const { page, sent } = await session.open(context, { before: counts120 });
    // Not signed in, the counts come with the first list that loads.
    await page.getByRole("button", { name: /^Neperskaityti/ }).click();
    const drawn = await waitFor(async () => (await overlayCalls()).find((c) => c.includes('"value":"iVBOR')), "a PNG badge");
    assert.match(drawn, /"value":"iVBORw0KGgo/);
    await waitFor(() => trayBodies(sent).some((b) => b.count === 120), "the tray count");
    await page.close();

    await savePrefs({ menuBarUnread: false, dockBadge: false });
    const before = (await overlayCalls()).length;
    const again = await session.open(context, { before: counts120 });
    await again.page.getByRole("button", { name: /^Neperskaityti/ }).click();
    await waitFor(async () => (await overlayCalls()).slice(before).some((c) => c.includes('"value":null')), "a cleared badge");
    await waitFor(() => trayBodies(again.sent).some((b) => b.count === undefined || b.count === null), "no tray count");
    await context.close();
  });
});

describe("focus", () => {
  test("a running session puts its clock in the tray and survives a reload", async () => {
    const now = testMoment;
    await savePrefs({ focus: { until: now + 25 * 60_000, pausedLeft: 0, start: now, dur: 25 * 60_000, task: "" } });
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await page.waitForSelector("[data-focus-overlay]");
    await waitFor(() => trayBodies(sent).some((b) => /^◷ \d+:\d\d$/.test(b.label ?? "")), "the focus clock in the tray");
    await page.reload();
    await page.waitForSelector("[data-focus-overlay]");
    const stored = await session.world.invoke("get_prefs");
    assert.equal(stored.focus.until, now + 25 * 60_000);
    await context.close();
  });

  test("a session that ended chimes once, notifies and shows the summary", async () => {
    const end = testMoment - 5_000;
    await savePrefs({ focus: { until: end, pausedLeft: 0, start: end - 10 * 60_000, dur: 10 * 60_000, task: "" } });
    const context = await session.context();
    await context.addInitScript(stubAudio);
    const { page } = await session.open(context);
    await page.waitForSelector("text=Susikaupimas baigtas");
    const chime = await waitFor(() => page.evaluate(() => (window.chime.length >= 10 ? window.chime : null)), "the chime");
    assert.deepEqual(
      chime.filter((c) => c[0] === "start").map((c) => [c[1], c[2]]),
      [
        [659.25, 0],
        [987.77, 0.28],
      ],
    );
    assert.ok(chime.some((c) => c[0] === "linear" && c[1] === 0.18 && Math.abs(c[2] - 0.03) < 1e-9));
    assert.ok(chime.some((c) => c[0] === "exp" && c[1] === 0.0001 && Math.abs(c[2] - 1.4) < 1e-9));
    assert.ok(chime.some((c) => c[0] === "stop" && Math.abs(c[2] - 1.5) < 1e-9));
    await waitFor(async () => (await session.world.calls()).some((c) => c === "notifications.show Susikaupimas | Susikaupimas baigtas – laikas pažiūrėti paštą"), "the notification");
    // A reload does not chime again for the same end.
    await page.reload();
    await page.waitForSelector("text=Susikaupimas baigtas");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.chime.length), 0);
    await context.close();
  });
});
