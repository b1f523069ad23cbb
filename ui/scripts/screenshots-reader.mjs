// The reader's screenshot set, for a person to look at: `ui/scripts/screenshots.mjs` writes it with the
// others, and the browser test e2e.reader-screens writes it under the build tree and checks it.
import { mkdirSync } from "node:fs";

import { pdf, wav } from "../../tests/e2e/preview-files.mjs";

// What the set shows, each written as <name>-light.png and <name>-dark.png.
export const readerShotNames = [
  "thread-wide",
  "thread-600",
  "images-banner",
  "hostile",
  "invite",
  "invite-cancelled",
  "invite-permission",
  "block-dialog",
  "unsubscribe-dialog",
  "preview-image",
  "preview-text",
  "preview-pdf",
  "preview-audio",
];

// Waits until the page's finite animations (a dialog zooming in) have ended and two frames painted.
const settled = (page) =>
  page.evaluate(async () => {
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });

// The number of distinct colours in a PNG, counted by the page: a blank picture has one or two.
export const colourCount = (page, png) =>
  page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return seen.size;
  }, png.toString("base64"));

// The PDF viewer paints its page some time after the frame loaded: until the frame holds more than
// its flat background.
async function painted(page, frame) {
  for (let i = 0; i < 150; ++i) {
    if ((await colourCount(page, await frame.screenshot())) > 16) return;
    await page.waitForTimeout(100);
  }
  throw new Error("the PDF frame stayed blank");
}

// A picture worth looking at, drawn by the page itself.
const drawnPng = (page) =>
  page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 640;
    canvas.height = 400;
    const g = canvas.getContext("2d");
    const sky = g.createLinearGradient(0, 0, 0, 400);
    sky.addColorStop(0, "#38bdf8");
    sky.addColorStop(1, "#fde68a");
    g.fillStyle = sky;
    g.fillRect(0, 0, 640, 400);
    g.fillStyle = "#15803d";
    g.beginPath();
    g.moveTo(0, 400);
    g.lineTo(220, 180);
    g.lineTo(420, 330);
    g.lineTo(640, 220);
    g.lineTo(640, 400);
    g.fill();
    g.fillStyle = "#0f172a";
    g.font = "bold 36px sans-serif";
    g.fillText("Ąžuolų kalnas", 32, 64);
    return canvas.toDataURL("image/png").slice("data:image/png;base64,".length);
  });

// The reader on its fixture page: a long thread wide and at 600 px, a hostile mail, the images
// banner, invitation states, the sender dialogs and the previews of an image, a text, a PDF and a
// sound, light and dark. Answers the files written.
export async function readerShots(browser, host, dir) {
  mkdirSync(dir, { recursive: true });
  const written = [];
  const at = Date.UTC(2026, 4, 5, 8, 0);
  const message = (i, patch = {}) => ({
    id: `m${i}`,
    thread_id: "t",
    from_addr: i % 2 ? "Ona Onaitė <ona@example.org>" : "Petras Petraitis <petras@example.org>",
    reply_to: "",
    to_addr: "testas@example.org",
    cc: i === 3 ? "rita@example.org" : "",
    subject: "Projekto planas",
    date: "",
    snippet: `Žinutė nr. ${i} apie projekto planą`,
    body_text: `Sveiki,\n\nžinutė nr. ${i} apie projekto planą.\n\nOna`,
    body_html: "",
    internal_date: at + i * 3_600_000,
    is_unread: false,
    labels: i === 1 ? "INBOX,L1" : "INBOX",
    message_id_header: `<m${i}@example.org>`,
    references: "",
    summary: null,
    attachments: i === 6 ? [{ attachment_id: "a1", filename: "planas.pdf", mime_type: "application/pdf", size: 182_000, content_id: null }] : [],
    category: null,
    reaction: "",
    in_reply_to: "",
    bulk: "",
    ...patch,
  });
  const long = Array.from({ length: 6 }, (_, i) => message(i + 1));
  long.push(message(7, { from_addr: "Rita <rita@example.org>", reaction: "👍", in_reply_to: "<m6@example.org>" }));
  const newsletter = message(1, {
    body_html: `<html><head><style>body{font-family:Georgia} .h{color:#0f766e}</style></head><body><h2 class="h">Savaitės naujienos</h2><p>Skaitykite <a href="https://example.org/n">daugiau</a>.</p><img src="https://img.brindlet.test/hero.png" width="480" height="160"><img src="https://img.brindlet.test/o.gif" width="1" height="1"></body></html>`,
  });
  const hostile = message(1, {
    body_html: `<html><body><p>Sveiki</p><script>alert(1)</script><img src=x onerror=alert(1)><div style="position:fixed;inset:0;background:rgba(200,0,0,.4)">Uždanga</div><a href="javascript:alert(1)">spausk</a></body></html>`,
  });
  const invite = (patch) => ({ message_id: "m1", uid: "u", method: "REQUEST", summary: "Planavimo susitikimas", location: "Vilnius, Gedimino pr. 1", organizer: "ona@example.org", start_ms: Date.now() + 86_400_000, end_ms: Date.now() + 90_000_000, all_day: false, status: "accepted", gcal_id: "g", imported: true, error: "", internal_date: 0, reminded: false, description: "", attendees: ["a@example.org", "b@example.org"], recurring: false, calendar_email: "", error_kind: "", ...patch });
  const withInvite = message(1, { attachments: [{ attachment_id: "i1", filename: "invite.ics", mime_type: "text/calendar", size: 900, content_id: null }] });
  const text = Buffer.from("Ąžuolas šąla\nantra eilutė").toString("base64");
  const contract = pdf(["Paslaugu sutartis Nr. 12", "Vilnius, 2026-05-05", "1. Sutarties dalykas: svetaines prieziura.", "2. Kaina: 480 EUR per menesi."]);
  for (const theme of ["light", "dark"]) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 860 }, timezoneId: "Europe/Vilnius" });
    await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
    const page = await context.newPage();
    await page.goto(host.page("/test/reader.html"));
    await page.waitForSelector("body[data-ready]");
    await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
    const shot = async (name) => {
      await settled(page);
      const file = `${dir}/${name}-${theme}.png`;
      await page.screenshot({ path: file });
      written.push(file);
    };
    const thread = (list, inv) => page.evaluate(([l, i]) => window.readerFixture.thread(l, i), [list, inv ?? null]);
    await thread(long);
    await shot("thread-wide");
    await page.setViewportSize({ width: 600, height: 860 });
    await thread(long);
    await shot("thread-600");
    await page.setViewportSize({ width: 1100, height: 860 });
    await thread([newsletter]);
    await shot("images-banner");
    await thread([hostile]);
    await shot("hostile");
    for (const [name, patch] of [["invite", { status: "needsAction", gcal_id: "" }], ["invite-cancelled", { method: "CANCEL" }], ["invite-permission", { status: "needsAction", gcal_id: "", error: "403", error_kind: "permission", calendar_email: "testas@example.org" }]]) {
      await thread([withInvite], invite(patch));
      await page.waitForSelector("[data-invite-card]");
      await shot(name);
    }
    await page.evaluate(() => window.readerFixture.block("Ona Onaitė <ona@example.org>"));
    await page.waitForSelector("[data-sender-dialog]");
    await shot("block-dialog");
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.readerFixture.unsubscribe("Naujienos <news@example.org>", { web: null, mailto: "mailto:unsub@example.org?subject=stop", one_click: false }));
    await page.waitForSelector("[data-sender-dialog]");
    await shot("unsubscribe-dialog");
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.readerFixture.show("<p>x</p>", true));
    const picture = await drawnPng(page);
    // Each preview with what shows once its bytes arrived.
    const previews = [
      ["preview-image", "kalnas.png", picture, "img", (el) => el.complete && el.naturalWidth > 0],
      ["preview-text", "pastabos.txt", text, "[data-preview-text]", () => true],
      ["preview-pdf", "sutartis.pdf", contract, "iframe", () => true],
      ["preview-audio", "garsas.wav", wav(), "audio", (el) => el.readyState >= 1],
    ];
    for (const [name, file, data, selector, ready] of previews) {
      await page.evaluate(([f, d]) => window.readerFixture.preview(f, "", d), [file, data]);
      const element = await page.waitForSelector(`[data-file-preview] ${selector}`, { state: "attached" });
      await page.waitForFunction(ready, element);
      if (selector === "iframe") await painted(page, element);
      await shot(name);
      await page.keyboard.press("Escape");
      await page.locator("[data-file-preview]").waitFor({ state: "detached" });
    }
    await context.close();
  }
  return written;
}

