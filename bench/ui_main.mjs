// The main window's thread list and palette in headless Chromium on the fixture page: scrolling 10,000
// windowed rows against an empty element of the same height, rows in the document, appending a page,
// the first paint of 100 rows against plain elements, and palette ranking per keystroke (beside the
// literal ranking and the one-time folding when the palette opens). With --store PATH (a cached store
// of bench/run-store-bench, copied in as the main database): a folder click (from its press reaching the
// page) to its rows painted on the real page, against the same list command through /invoke alone, and the counts command.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_main.mjs [--store PATH]
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_main.mjs");
  process.exit(2);
}

// Scrolls an element by steps, one per frame, and reports the frame times.
function scrollFrames([selector, steps]) {
  return new Promise((resolve) => {
    const el = document.querySelector(selector);
    const frames = [];
    let last = performance.now();
    let rows = 0;
    let i = 0;
    const step = (t) => {
      frames.push(t - last);
      last = t;
      rows = Math.max(rows, document.querySelectorAll("[data-thread]").length);
      if (i++ >= steps) return resolve({ frames: frames.slice(1), rows });
      el.scrollTop += el.scrollHeight / steps;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

const quantile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(q * list.length))];
const out = (key, value) => console.log(`${key}=${typeof value === "number" ? value.toFixed(2) : value}`);

const storeAt = process.argv.indexOf("--store");
const store = storeAt > 0 ? process.argv[storeAt + 1] : null;

const host = await startTesthost();
const browser = await launchBrowser();
try {
  if (store) await storeFigures(store);
  const page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  await page.goto(host.page("/test/main.html", "rows=100"));
  await page.waitForSelector("[data-thread=t0]");
  // The list's first page, from an empty list to its 100 rows at the next frame (navigation and
  // start-up are not the list's).
  const first = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const store = window.mainFixture.page.store;
        const shown = store.get().rows;
        store.set({ rows: [] });
        requestAnimationFrame(() =>
          setTimeout(() => {
            const begin = performance.now();
            store.set({ rows: shown });
            requestAnimationFrame(() => resolve(performance.now() - begin));
          }, 0),
        );
      }),
  );
  out("first_paint_100_ms", first);
  const plain = await page.evaluate(() => {
    const box = document.createElement("div");
    const begin = performance.now();
    for (let i = 0; i < 100; i++) {
      const row = document.createElement("div");
      row.innerHTML = `<b>Siuntėjas ${i}</b><span>Laiškas ${i}</span><p>Ištrauka</p>`;
      box.append(row);
    }
    document.body.append(box);
    box.getBoundingClientRect();
    const ms = performance.now() - begin;
    box.remove();
    return ms;
  });
  out("floor_plain_rows_ms", plain);

  await page.goto(host.page("/test/main.html", "rows=10000"));
  await page.waitForSelector("[data-thread=t0]");
  const list = await page.evaluate(scrollFrames, ["[data-thread-list]", 240]);
  // The floor: the same scripted scroll over an empty element of the same height.
  await page.evaluate(() => {
    const el = document.createElement("div");
    el.id = "floor";
    el.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:99";
    el.innerHTML = `<div style="height:${document.querySelector("[data-thread-list]").scrollHeight}px"></div>`;
    document.body.append(el);
  });
  const empty = await page.evaluate(scrollFrames, ["#floor", 240]);
  console.log(`scroll_rows=10000 frame_p50_ms=${quantile(list.frames, 0.5).toFixed(2)} frame_p95_ms=${quantile(list.frames, 0.95).toFixed(2)} frame_max_ms=${Math.max(...list.frames).toFixed(2)} long_frames=${list.frames.filter((f) => f > 50).length}`);
  out("floor_frame_p95_ms", quantile(empty.frames, 0.95));
  out("goal_frame_p95_ms", quantile(empty.frames, 0.95) + 4);
  out("dom_rows", list.rows);
  await page.evaluate(() => document.getElementById("floor").remove());

  const append = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const begin = performance.now();
        window.mainFixture.append(100);
        requestAnimationFrame(() => resolve(performance.now() - begin));
      }),
  );
  out("append_page_ms", append);

  const ranking = await page.evaluate(() => {
    const queries = ["s", "si", "sin", "sinc", "sinch"];
    const results = queries.map((q) => window.mainFixture.rankBench(q, 20));
    const worst = (key) => Math.max(...results.map((r) => r[key]));
    return { rank: worst("rank"), literal: worst("literal"), prepare: worst("prepare"), floor: worst("floor") };
  });
  out("palette_rank_ms", ranking.rank);
  out("palette_rank_literal_ms", ranking.literal);
  out("palette_prepare_ms", ranking.prepare);
  out("floor_normalise_ms", ranking.floor);
} finally {
  await browser.close();
  await host.stop();
}

// The real page over a copy of a big store: the store gets an address so the page shows its mail.
async function storeFigures(path) {
  const dir = mkdtempSync(join(tmpdir(), "brindlet-bench-"));
  const db = join(dir, "vorlen.sqlite3");
  copyFileSync(path, db);
  const insert = "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute(\"INSERT OR REPLACE INTO settings(key, value) VALUES ('account_email', 'bench@example.org')\"); c.commit()";
  if (spawnSync("python3", ["-c", insert, db]).status !== 0) throw new Error("could not give the store an address");
  const real = await startTesthost({ dataDir: dir });
  try {
    const timed = async (run) => {
      const times = [];
      for (let i = 0; i < 3; i++) {
        const begin = performance.now();
        await run();
        times.push(performance.now() - begin);
      }
      return quantile(times, 0.5);
    };
    const invoke = async (command, body) => {
      const response = await real.post(`/invoke/${command}`, body);
      if (!response.ok) throw new Error(`${command}: ${await response.text()}`);
      return response.json();
    };
    await invoke("save_settings", { input: { google_client_id: "bench", google_client_secret: "bench", ai_provider: "openai", openai_key: "sk-bench", model: "", user_name: "", signature: "", summary_lang: "", auto_categorize: false } });
    await invoke("save_prefs", { prefs: { onboarded: true } });
    // In Lithuanian, so the folders are found by their own names.
    const context = await browser.newContext({ viewport: { width: 1400, height: 860 } });
    await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
    const page = await context.newPage();
    await page.goto(real.page("/"));
    await page.waitForSelector("[data-thread]");
    await page.waitForTimeout(1500);
    // The ids of the rows in view.
    await page.evaluate(() => {
      window.benchShownRows = () => [...document.querySelectorAll("[data-thread]")].map((row) => row.dataset.thread).join(" ");
    });
    // Folders not shown before, so no rows come from the page's cache.
    const folders = [["sent", "Išsiųsti"], ["drafts", "Juodraščiai"], ["unread", "Neperskaityti"]];
    const switched = [];
    const listed = [];
    for (const [key, name] of folders) {
      const box = await page.locator("[data-sidebar]").getByText(name, { exact: true }).first().boundingBox();
      const first = await page.evaluate(() => window.benchShownRows());
      // From the press on the folder to the first frame painted after the rows changed (two folders may
      // share their newest thread, so the whole list is compared); and whether the counts had answered.
      // The press reaches the page some time after the script sends it (the browser's input path, not the
      // page): that part prints apart, as click_delivery_ms. The watch is set up before the press is sent.
      await page.evaluate((before) => {
        window.benchSwitch = new Promise((resolve) => {
          let pressed = null;
          addEventListener("pointerdown", (e) => (pressed = e.timeStamp), { once: true, capture: true });
          const sent = performance.now();
          const check = () => {
            const rows = window.benchShownRows();
            // Seen in a frame's callback, the rows are painted by that frame; a timer set here runs after
            // that paint (one more frame would time the frame after it).
            if (pressed !== null && rows !== "" && rows !== before)
              setTimeout(() => {
                const painted = performance.now();
                const counts = performance.getEntriesByType("resource").filter((e) => e.name.includes("/invoke/counts") && e.startTime >= pressed);
                resolve({ ms: painted - pressed, delivery: pressed - sent, countsFirst: counts.some((e) => e.responseEnd < painted) });
              });
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        });
      }, first);
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      switched.push(await page.evaluate(() => window.benchSwitch));
      await page.waitForTimeout(1500);
      listed.push(await timed(() => invoke("list_messages", { folder: key, search: "" })));
    }
    out("switch_to_paint_ms", quantile(switched.map((s) => s.ms), 0.5));
    out("goal_switch_to_paint_ms", 50);
    out("click_delivery_ms", quantile(switched.map((s) => s.delivery), 0.5));
    out("invoke_list_messages_ms", quantile(listed, 0.5));
    out("invoke_counts_ms", await timed(() => invoke("counts", {})));
    out("rows_before_counts", switched.every((s) => !s.countsFirst) ? "yes" : "no");
    await context.close();
  } finally {
    await real.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
