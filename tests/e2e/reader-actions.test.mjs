// What a reader does with a message on the real core (the fake Gmail, Calendar and OAuth shares):
// invitations answered and added to the calendar, a project made from the selector, reactions,
// the body's own menu, attachments previewed, saved and handed to another program, and the
// reader at phone width.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { momentParts, testMoment } from "./clock.mjs";
import { mainSession, rowInView, waitFor } from "./main-support.mjs";
import { tempFolder } from "./support.mjs";

const session = mainSession();
const icsDir = join(fileURLToPath(new URL(".", import.meta.url)), "..", "support", "fixtures", "ics");
const minute = 60_000;
const start = testMoment - 60 * minute;
const png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
let me;

// A multipart mail: an HTML or text body, then parts [{ type, name, data (Base64), cid }].
function mail({ id, subject, from = "Ona <ona@example.org>", to = "testas@example.org", cc, html, text = "Sveiki", parts = [] }) {
  const head = [`From: ${from}`, `To: ${to}`, ...(cc ? [`Cc: ${cc}`] : []), `Subject: ${subject}`, `Message-ID: <${id}@example.org>`, "MIME-Version: 1.0"];
  const body = html ? ['Content-Type: text/html; charset="utf-8"', "", html] : ["Content-Type: text/plain; charset=utf-8", "", text];
  if (!parts.length) return [...head, ...body].join("\r\n");
  const lines = [...head, 'Content-Type: multipart/mixed; boundary="b1"', "", "--b1", ...body];
  for (const p of parts)
    lines.push("--b1", `Content-Type: ${p.type}; name="${p.name}"`, ...(p.cid ? [`Content-ID: <${p.cid}>`] : []),
      `Content-Disposition: ${p.cid ? "inline" : "attachment"}; filename="${p.name}"`, "Content-Transfer-Encoding: base64", "", p.data);
  lines.push("--b1--", "");
  return lines.join("\r\n");
}

const seed = (id, fields, at) => session.world.seedEml(mail({ id, ...fields }), { id, threadId: `t-${id}`, internalDate: at, labels: ["INBOX"] });

// An .ics fixture addressed to this mailbox under its own UID, moved to next year when `future`.
function ics(file, uid, { future = true } = {}) {
  let text = readFileSync(join(icsDir, file), "utf8").replaceAll("me@example.lt", me).replace(/^UID:.*$/m, `UID:${uid}`);
  if (future) text = text.replace(/^(DTSTART|DTEND|DTSTAMP)(.*):2024/gm, `$1$2:${momentParts.year + 1}`);
  return text;
}
const invite = (id, text, at) => seed(id, { subject: `Kvietimas ${id}`, from: "Boss <boss@x.lt>", to: me, parts: [{ type: "text/calendar; method=REQUEST", name: "invite.ics", data: b64(text) }] }, at);

async function openWith(prefs, contextOptions = {}) {
  await session.world.invoke("save_prefs", { prefs: { onboarded: true, markRead: "never", ...prefs } });
  const context = await session.context(contextOptions);
  return { context, ...(await session.open(context)) };
}

const openRow = async (page, id) => {
  await (await rowInView(page, `t-${id}`)).click();
  await page.waitForSelector(`[data-thread-reader="t-${id}"] [data-message-card]`);
  return page.locator(`[data-thread-reader="t-${id}"]`);
};

const sentMail = async () => (await session.world.control("gmail/sent")).sent.map((m) => Buffer.from(m.raw, "base64url").toString());
const callsSince = async (n, prefix) => (await session.world.calls()).slice(n).filter((c) => c.startsWith(prefix));

// Follows the authorize address the next login opens, as the user's browser would.
async function grantOnce(earlier) {
  const opened = await waitFor(async () => (await callsSince(earlier, "opener.open_url "))[0], "the authorize address");
  await fetch(opened.slice("opener.open_url ".length), { redirect: "follow" }).catch(() => undefined);
}

describe("reader actions", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    me = (await world.invoke("list_accounts")).accounts.find((a) => a.email !== "").email;
    await invite("inv", ics("request.ics", "plan-future@x.lt"), start);
    await invite("past", ics("request.ics", "plan-past@x.lt", { future: false }), start + minute);
    await invite("cancel", ics("cancel.ics", "plan-cancel@x.lt"), start + 2 * minute);
    await seed("proj", { subject: "Projekto laiškas" }, start + 3 * minute);
    await seed("react", { subject: "Reaguok", to: "testas@example.org, petras@example.org" }, start + 4 * minute);
    const many = Array.from({ length: 21 }, (_, i) => `g${i}@example.org`).join(", ");
    await seed("crowd", { subject: "Visiems", to: many }, start + 5 * minute);
    await seed("menu", {
      subject: "Su paveikslais",
      html: `<p>Paveikslai</p><img id="inline" src="cid:logo@x" width="40" height="40"><img id="web" src="https://img.brindlet.test/web.png" width="40" height="40"><p><a id="mail" href="mailto:petras@example.org?subject=Labas">Petras</a></p>`,
      parts: [{ type: "image/png", name: "logo.png", data: png, cid: "logo@x" }],
    }, start + 6 * minute);
    await seed("files", {
      subject: "Priedai",
      parts: [
        { type: "text/plain", name: "pastabos.txt", data: b64("Ąžuolas šąla čia") },
        { type: "image/png", name: "foto.png", data: png },
      ],
    }, start + 7 * minute);
    await seed("spam1", { subject: "Pirk dabar", from: "Šlamštas <spam@spam.example.org>" }, start + 10 * minute);
    await seed("spam2", { subject: "Pirk vėl", from: "Šlamštas <spam@spam.example.org>" }, start + 11 * minute);
    await seed("wide", { subject: "Platus laiškas", html: `<table width="1200"><tr><td>Labai platus naujienlaiškis</td></tr></table>` }, start + 8 * minute);
    await world.invoke("sync", {});
  });

  test("an invitation is answered by mail, and cancelled or past ones offer no answer", async () => {
    const { context, page } = await openWith({});
    const reader = await openRow(page, "inv");
    const card = reader.locator("[data-invite-card]");
    await card.locator('[data-answer="accepted"]').waitFor();
    await card.locator('[data-answer="accepted"]').click();
    await page.locator('[data-invite-card="accepted"]').waitFor();
    const reply = await waitFor(async () => (await sentMail()).find((m) => m.includes("text/calendar")), "the REPLY");
    assert.match(reply, /^To: .*boss@x\.lt/m);

    for (const id of ["past", "cancel"]) {
      const other = await openRow(page, id);
      await other.locator("[data-invite-card]").waitFor();
      assert.equal(await other.locator("[data-answer]").count(), 0, id);
    }
    assert.equal(await page.locator('[data-thread-reader="t-cancel"] [data-invite-card]').getAttribute("data-invite-card"), "cancelled");
    await context.close();
  });

  test("a calendar that refuses access shows the permission strip, and granting it adds the meeting", async () => {
    const world = session.world;
    const refused = { status: 403, body: JSON.stringify({ error: { code: 403, message: "Request had insufficient authentication scopes.", status: "PERMISSION_DENIED", details: [{ reason: "ACCESS_TOKEN_SCOPE_INSUFFICIENT" }] } }) };
    await world.script("POST /calendar/v3/calendars/primary/events/import", refused, 1);
    await invite("perm", ics("request.ics", "plan-perm@x.lt"), start + 9 * minute);
    await world.invoke("sync", {});
    const { context, page, sent } = await openWith({});
    const reader = await openRow(page, "perm");
    // A sender never written to is not added by itself: the user asks for it.
    await reader.getByRole("button", { name: "Pridėti į kalendorių" }).click();
    const strip = reader.locator('[data-invite-error="permission"]');
    await strip.waitFor();
    const earlier = (await world.calls()).length;
    await strip.getByRole("button", { name: "Leisti prieigą" }).click();
    await grantOnce(earlier);
    await strip.waitFor({ state: "detached" });
    assert.ok(sent.some((s) => s.command === "calendar_login"));
    assert.ok(sent.filter((s) => s.command === "add_invite_to_calendar").length >= 1);
    const imports = (await world.requests()).filter((r) => r.method === "POST" && r.target.includes("/events/import"));
    assert.ok(imports.length >= 2, "refused, then added");
    await context.close();
  });

  test("a project made in the selector holds the thread", async () => {
    const { context, page, sent } = await openWith({});
    const reader = await openRow(page, "proj");
    await reader.getByRole("combobox", { name: "Aplankas" }).click();
    await page.getByRole("option", { name: "+ Naujas aplankas…" }).click();
    await page.locator("[data-new-project]").fill("Statybos");
    await page.keyboard.press("Enter");
    await waitFor(() => sent.some((s) => s.command === "set_thread_project"), "the assignment");
    const project = (await session.world.invoke("list_projects", {})).find((p) => p.name === "Statybos");
    assert.ok(project);
    await waitFor(async () => (await session.world.invoke("thread_project", { threadId: "t-proj" })) === project.id, "the stored project");
    await reader.getByRole("combobox", { name: "Aplankas" }).filter({ hasText: "Statybos" }).waitFor();
    await context.close();
  });

  test("a reaction reaches the server, a refused one goes away, and 21 recipients allow none", async () => {
    const world = session.world;
    const { context, page } = await openWith({});
    const crowd = await openRow(page, "crowd");
    assert.ok(await crowd.locator("[data-reaction-picker]").first().evaluate((e) => e.hasAttribute("data-disabled")));

    const reader = await openRow(page, "react");
    const card = reader.locator('[data-message-card="react"]');
    await card.getByRole("button", { name: "Pridėti reakciją" }).click();
    await page.locator('[data-reaction="👍"]').click();
    await reader.locator("[data-reaction-chips]").getByText("👍").waitFor();
    await waitFor(async () => (await sentMail()).some((m) => /In-Reply-To: <react@example\.org>/.test(m)), "the sent reaction");

    await world.script("POST /gmail/v1/users/me/messages/send", { status: 400, body: '{"error":{"code":400,"message":"backend"}}' }, 1);
    await card.getByRole("button", { name: "Pridėti reakciją" }).click();
    await page.locator('[data-reaction="🎉"]').click();
    await page.getByText(/backend/).first().waitFor();
    await reader.locator("[data-reaction-chips]").getByText("🎉").waitFor({ state: "detached" });
    assert.equal(await reader.locator("[data-reaction-chips]").getByText("👍").count(), 1);
    await context.close();
  });

  test("the body's menu opens, saves and copies an inline picture, opens a web one in the browser, and copies a bare mail address", async (t) => {
    const host = session.world.host;
    const { context, page } = await openWith({ remoteImages: "always" });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.base });
    const reader = await openRow(page, "menu");
    const body = reader.locator("[data-message-body]");
    await page.waitForFunction(() => document.querySelector("[data-message-body]")?.shadowRoot?.getElementById("inline")?.getAttribute("src")?.startsWith("data:"));
    const items = () => page.locator("[data-body-menu] [role=menuitem]").allTextContents();

    await body.locator("css=#inline").click({ button: "right" });
    assert.deepEqual(await items(), ["Atidaryti paveikslėlį", "Išsaugoti paveikslėlį…", "Kopijuoti paveikslėlį"]);
    const target = join(tempFolder(t, "save"), "logo.png");
    await host.post("/test/dialog", [target]);
    await page.getByRole("menuitem", { name: "Išsaugoti paveikslėlį…" }).click();
    await waitFor(() => {
      try {
        return readFileSync(target).equals(Buffer.from(png, "base64"));
      } catch {
        return false;
      }
    }, "the saved picture");
    await body.locator("css=#inline").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Kopijuoti paveikslėlį" }).click();
    const copiedTypes = () => page.evaluate(async () => (await navigator.clipboard.read().catch(() => []))[0]?.types ?? []);
    await waitFor(async () => (await copiedTypes()).includes("image/png"), "the copied picture");
    let earlier = (await host.get("/test/calls").then((r) => r.json())).length;
    await body.locator("css=#inline").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Atidaryti paveikslėlį", exact: true }).click();
    await waitFor(async () => (await callsSince(earlier, "opener.open_path ")).some((c) => c.endsWith("logo.png")), "the picture opened in its program");

    await body.locator("css=#web").click({ button: "right" });
    assert.deepEqual(await items(), ["Atidaryti paveikslėlį naršyklėje", "Kopijuoti paveikslėlio adresą"]);
    earlier = (await host.get("/test/calls").then((r) => r.json())).length;
    await page.getByRole("menuitem", { name: "Atidaryti paveikslėlį naršyklėje" }).click();
    // A web picture goes through the link guard like any link.
    await page.getByRole("dialog").getByRole("button", { name: "Atidaryti", exact: true }).click();
    await waitFor(async () => (await callsSince(earlier, "opener.open_url ")).includes("opener.open_url https://img.brindlet.test/web.png"), "the picture opened in the browser");

    await body.locator("css=#mail").click({ button: "right" });
    assert.deepEqual(await items(), ["Atidaryti nuorodą", "Kopijuoti adresą"]);
    await page.getByRole("menuitem", { name: "Kopijuoti adresą" }).click();
    await waitFor(async () => (await page.evaluate(() => navigator.clipboard.readText())) === "petras@example.org", "the copied address");
    await context.close();
  });

  test("an attachment previews, saves where the dialog says, and goes to another program", async (t) => {
    const world = session.world;
    const { context, page } = await openWith({});
    const reader = await openRow(page, "files");
    await reader.getByText("pastabos.txt").click();
    const preview = page.locator("[data-file-preview]");
    assert.equal(await preview.locator("[data-preview-text]").textContent(), "Ąžuolas šąla čia");
    const target = join(tempFolder(t, "save"), "kopija.txt");
    await world.host.post("/test/dialog", [target]);
    await preview.getByRole("button", { name: "Išsaugoti" }).click();
    await waitFor(() => {
      try {
        return readFileSync(target, "utf8") === "Ąžuolas šąla čia";
      } catch {
        return false;
      }
    }, "the saved file");
    let earlier = (await world.calls()).length;
    await preview.getByRole("button", { name: "Atidaryti programoje" }).click();
    const opened = await waitFor(async () => (await callsSince(earlier, "opener.open_path "))[0], "the opened copy");
    assert.match(opened, /pastabos\.txt$/);
    await page.keyboard.press("Escape");

    // When the preview cannot read the bytes, "quick look" hands the file to the system's viewer.
    await page.route((url) => url.pathname === "/invoke/attachment_data", (route) => route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify("Nepavyko perskaityti") }));
    await reader.getByText("foto.png").click();
    await preview.locator("[data-preview-error]").waitFor();
    earlier = (await world.calls()).length;
    await preview.getByRole("button", { name: "Peržiūrėti kita programa" }).click();
    const looked = await waitFor(async () => (await callsSince(earlier, "opener.open_path "))[0], "the quick look");
    assert.match(looked, /foto\.png$/);
    await context.close();
  });

  test("a preview's late answer is dropped once another file is shown", async () => {
    const { context, page } = await openWith({});
    const reader = await openRow(page, "files");
    const thread = await session.world.invoke("thread_local", { threadId: "t-files" });
    const slowId = (Array.isArray(thread) ? thread : thread.messages)[0].attachments.find((a) => a.filename === "pastabos.txt").attachment_id;
    let release, asked;
    const held = new Promise((resolve) => (release = resolve));
    const requested = new Promise((resolve) => (asked = resolve));
    await page.route((url) => url.pathname === "/invoke/attachment_data", async (route) => {
      if (JSON.parse(route.request().postData() ?? "{}").attachmentId === slowId) {
        asked();
        await held;
      }
      await route.continue();
    });
    await reader.getByText("pastabos.txt").click();
    await requested;
    await page.keyboard.press("Escape");
    await reader.getByText("foto.png").click();
    const preview = page.locator("[data-file-preview]");
    await preview.locator("img").waitFor();
    const late = page.waitForResponse((r) => new URL(r.url()).pathname === "/invoke/attachment_data" && JSON.parse(r.request().postData() ?? "{}").attachmentId === slowId);
    release();
    await late;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await preview.locator("[data-preview-text]").count(), 0);
    assert.equal(await preview.getAttribute("data-file-preview"), "image");
    await context.close();
  });

  test("blocking a sender trashes their mail on the server, ignores Escape meanwhile, and Atblokuoti lifts it", async () => {
    const world = session.world;
    const { context, page } = await openWith({});
    const reader = await openRow(page, "spam2");
    await reader.getByRole("button", { name: "Daugiau" }).first().click();
    await page.getByRole("menuitem", { name: "Blokuoti siuntėją" }).click();
    const dialog = page.locator('[data-sender-dialog="block"]');
    const before = (await world.requests()).length;
    await world.hold("POST /gmail/v1/users/me/threads/{id}/trash");
    try {
      await dialog.locator("[data-confirm]").click();
      await world.control("wait", { held: 1 });
      await page.keyboard.press("Escape");
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await dialog.count(), 1, "the busy dialog stays");
    } finally {
      await world.release();
    }
    await page.getByText("Siuntėjas užblokuotas").waitFor();
    const trashed = (await world.requests()).slice(before).filter((r) => r.method === "POST" && r.target.endsWith("/trash")).map((r) => r.target.split("/").at(-2));
    assert.deepEqual(trashed.sort(), ["t-spam1", "t-spam2"]);
    assert.deepEqual(await world.invoke("blocked_senders", {}), ["spam@spam.example.org"]);
    await page.getByRole("button", { name: "Atblokuoti" }).click();
    await page.getByText("Siuntėjas atblokuotas").waitFor();
    assert.deepEqual(await world.invoke("blocked_senders", {}), []);
    await context.close();
  });

  test("at phone width the reader fits a wide body and keeps its replies at the foot", async () => {
    const { context, page } = await openWith({}, { viewport: { width: 390, height: 800 } });
    const reader = await openRow(page, "wide");
    const zoom = await page.waitForFunction(() => {
      const root = document.querySelector("[data-message-body]")?.shadowRoot?.querySelector(".bq-root");
      const z = root && Number(root.style.zoom);
      return z > 0 && z;
    });
    const value = await zoom.jsonValue();
    assert.ok(value >= 0.5 && value < 1, String(value));
    const bar = page.getByRole("button", { name: "Atsakyti", exact: true }).last();
    const box = await bar.boundingBox();
    assert.ok(box && box.y + box.height <= 800 && box.y > 700, JSON.stringify(box));
    await reader.getByRole("button", { name: "Daugiau" }).first().click();
    await page.getByRole("menuitem", { name: "AI santrauka" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Atsakyti (r)" }).count(), 0, "the wide bar's buttons are folded away");
    await context.close();
  });
});
