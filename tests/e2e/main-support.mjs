// One mail world and browser per test file; pages open the real main window in Lithuanian, in the
// test zone, their clock started at the test moment.
import { after, before } from "node:test";

import { atMoment, contextOptions, pageNow } from "./clock.mjs";
import { startMailWorld } from "./mail-world.mjs";
import { launchBrowser } from "./support.mjs";

export const isPath = (url, path) => new URL(url).pathname === path;
export const commandOf = (url) => new URL(url).pathname.replace(/^\/invoke\//, "");

// `browserArgs`: extra Chromium flags; the other options go to startMailWorld.
export function mainSession({ browserArgs = [], ...options } = {}) {
  const session = {
    world: null,
    browser: null,
    async context(extra = {}) {
      const context = await session.browser.newContext({ ...contextOptions, viewport: { width: 1400, height: 860 }, ...extra });
      await atMoment(context);
      await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
      return context;
    },
    // The main page with every command it sends, in order; `answered` turns true once the host has
    // answered it (or the request failed), so a test can wait for the work a command started.
    async open(context, { path = "/", before: prepare } = {}) {
      const page = await context.newPage();
      const sent = [];
      const entries = new Map();
      page.on("request", (request) => {
        if (!new URL(request.url()).pathname.startsWith("/invoke/")) return;
        const entry = { command: commandOf(request.url()), body: request.postData(), answered: false };
        entries.set(request, entry);
        sent.push(entry);
      });
      const answered = (request) => {
        const entry = entries.get(request);
        if (entry) entry.answered = true;
      };
      page.on("requestfinished", answered);
      page.on("requestfailed", answered);
      await page.addInitScript(trackHostEvents);
      if (prepare) await prepare(page);
      await page.goto(session.world.host.page(path));
      await page.waitForSelector('[data-view="main"] [data-list-column]');
      return { page, sent };
    },
  };
  before(async () => {
    session.world = await startMailWorld(options);
    session.browser = await launchBrowser(browserArgs);
  });
  after(async () => {
    await session.browser?.close();
    await session.world?.stop();
  });
  return session;
}

// Notes when the page's event stream from the host is open (events emitted before are lost) and each
// event that reached the page, so a test waits on those rather than on a guess of real time.
function trackHostEvents() {
  const Stream = window.EventSource;
  window.hostEvents = { open: false, heard: [] };
  window.EventSource = class extends Stream {
    constructor(...args) {
      super(...args);
      this.addEventListener("open", () => (window.hostEvents.open = true));
      this.addEventListener("message", (m) => window.hostEvents.heard.push(JSON.parse(m.data).event));
    }
  };
}
export const eventsOpen = (page) => waitFor(() => page.evaluate(() => window.hostEvents.open), "the page's event stream");
// The page's handlers of an event run in the task that delivered it, before this sees it.
export const heard = (page, event) => waitFor(() => page.evaluate((e) => window.hostEvents.heard.includes(e), event), `the ${event} event in the page`);

// A thread row as the core answers it, for answers a test routes itself.
export function row(id, t, patch = {}) {
  return {
    id: `m-${id}`,
    thread_id: id,
    from_addr: "Ona Onaitė <ona@example.org>",
    to_addr: "testas@example.org",
    subject: `Tema ${id}`,
    snippet: "Ištrauka",
    date: "",
    internal_date: t,
    is_unread: true,
    is_starred: false,
    has_attachments: false,
    thread_count: 1,
    summary: null,
    category: null,
    labels: "INBOX",
    ...patch,
  };
}

export const json = (value) => ({ status: 200, contentType: "application/json", body: JSON.stringify(value) });

// Polls for a state; the limit matches Playwright's own 30 s, so a loaded machine is not a failure.
export async function waitFor(check, what, tries = 1200) {
  for (let i = 0; i < tries; ++i) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Stops the page's clock near its own time; from here it moves only with runFor. The page's clock
// runs on while this is asked, so a lead too short for a loaded machine is doubled.
export async function pauseClock(page) {
  for (let lead = 50; ; lead *= 2) {
    try {
      return await page.clock.pauseAt((await pageNow(page)) + lead);
    } catch (failure) {
      if (lead >= 3200 || !/to the past/.test(String(failure))) throw failure;
    }
  }
}

// The list draws only the rows in view: scroll from the top until the row is drawn.
export async function rowInView(page, id) {
  const row = page.locator(`[data-thread="${id}"]`);
  const list = page.locator("[data-thread-list]");
  await list.locator("[data-thread]").first().waitFor();
  for (let step = 0; step < 50 && !(await row.count()); ++step) {
    await list.evaluate((el, at) => (el.scrollTop = at), step * 150);
    await page.waitForTimeout(50);
  }
  return row;
}

// Opens a thread from the list and waits for its messages in the reader.
export async function openRow(page, thread) {
  await page.locator(`[data-thread="${thread}"]`).click();
  await page.waitForSelector(`[data-thread-reader="${thread}"] [data-message-card]`);
}
