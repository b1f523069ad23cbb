// Sending through SMTP on the real core: what reaches the sink (files, inline pictures), a refusal
// shown to the user with the message given back, and a core killed while a delayed send runs.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";

import { pasteImages } from "./compose-support.mjs";
import { isPath, json, mainSession, waitFor } from "./main-support.mjs";
import { tempFolder } from "./support.mjs";

const session = mainSession({ imap: true });
const user = "alice@brindlet.test";

async function openWith(prefs) {
  const context = await session.context();
  const opened = await session.open(context, {
    before: async (p) => {
      await p.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 0, ...prefs })));
    },
  });
  return { context, ...opened };
}

async function newMessage(page, { to, subject, body = "Sveiki," }) {
  await page.getByRole("button", { name: "Naujas laiškas" }).first().click();
  await page.getByRole("combobox", { name: "Kam" }).fill(to);
  await page.locator("[data-composer-subject]").fill(subject);
  await page.locator(".body-editor").click();
  await page.keyboard.type(body);
}

// The sink's messages whose text holds `subject` (ASCII subjects stay readable in the headers).
function delivered(subject) {
  const file = session.world.mail.smtp_records;
  let lines = [];
  try {
    lines = readFileSync(file, "utf8").split("\n").filter(Boolean);
  } catch {}
  return lines
    .map((l) => JSON.parse(l))
    .filter((r) => r.event === "message")
    .map((r) => ({ ...r, eml: readFileSync(r.data_file, "latin1") }))
    .filter((r) => r.eml.includes(subject));
}

// The MIME parts of a message, each with its lower-case headers and decoded bytes.
function parts(eml) {
  const out = [];
  const walk = (text) => {
    const split = text.search(/\r?\n\r?\n/);
    const head = text.slice(0, split).replace(/\r?\n[ \t]+/g, " ");
    const body = text.slice(split).replace(/^\r?\n\r?\n/, "");
    const headers = {};
    for (const line of head.split(/\r?\n/)) {
      const at = line.indexOf(":");
      if (at > 0) headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
    }
    const boundary = /boundary="?([^";]+)"?/i.exec(headers["content-type"] ?? "")?.[1];
    if (boundary) {
      for (const piece of body.split(`--${boundary}`).slice(1)) if (!piece.startsWith("--")) walk(piece.replace(/^\r?\n/, ""));
      return;
    }
    const base64 = /base64/i.test(headers["content-transfer-encoding"] ?? "");
    out.push({ headers, bytes: base64 ? Buffer.from(body.replace(/\s/g, ""), "base64") : Buffer.from(body, "latin1") });
  };
  walk(eml);
  return out;
}

// The pixel width in a JPEG's frame header or a PNG's IHDR.
function imageWidth(bytes) {
  if (bytes[0] === 0x89 && bytes.toString("latin1", 1, 4) === "PNG") return bytes.readUInt32BE(16);
  for (let i = 2; i < bytes.length; ) {
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xc3) return bytes.readUInt16BE(i + 7);
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  return 0;
}

// A picture drawn in the page and dropped onto the editor as a file, as from a file manager.
async function dropImage(page, { name, type, width, height }) {
  await page.locator(".body-editor").evaluate(
    async (editor, { name, type, width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext("2d");
      // Noise, so the encoder cannot make a tiny file of it.
      for (let y = 0; y < height; y += 50) for (let x = 0; x < width; x += 50) ((g.fillStyle = `hsl(${(x * 7 + y * 13) % 360} 70% 50%)`), g.fillRect(x, y, 50, 50));
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.95));
      const data = new DataTransfer();
      data.items.add(new File([blob], name, { type }));
      const box = editor.getBoundingClientRect();
      for (const kind of ["dragenter", "dragover", "drop"])
        editor.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: data, clientX: box.left + 10, clientY: box.top + 10 }));
    },
    { name, type, width, height },
  );
}

let imapId;

describe("sending through SMTP", () => {
  before(async () => {
    const { world } = session;
    const guess = await world.invoke("guess_imap", { email: user });
    await world.invoke("add_imap_account", {
      input: { email: user, name: "Alisa", imap_host: guess.imap_host, imap_port: guess.imap_port, smtp_host: guess.smtp_host, smtp_port: guess.smtp_port, username: user, password: "alice-Vx7-secret" },
    });
    imapId = (await world.invoke("list_accounts")).accounts.find((a) => a.email === user).id;
    await world.invoke("switch_account", { id: imapId });
  });

  test("a file from the dialog and two dropped pictures reach the sink once: the photo scaled to twice its shown width as JPEG, the PNG kept PNG", async (t) => {
    // Outside the program's own folder, as a user's file would be.
    const file = join(tempFolder(t, "files"), "ataskaita.txt");
    writeFileSync(file, "Ketvirčio ataskaita\n");
    const { context, page } = await openWith({});
    await newMessage(page, { to: "jonas@example.org", subject: "Wire files" });
    await session.world.host.post("/test/dialog", [file]);
    await page.getByRole("button", { name: "Pridėti failą" }).click();
    await page.getByText("ataskaita.txt").waitFor();
    await dropImage(page, { name: "nuotrauka.jpg", type: "image/jpeg", width: 3000, height: 2000 });
    await page.locator(".body-editor img").first().waitFor();
    await page.keyboard.press("End");
    await dropImage(page, { name: "schema.png", type: "image/png", width: 2400, height: 600 });
    await waitFor(async () => (await page.locator(".body-editor img").count()) === 2, "both pictures in the editor");
    const shown = await page.locator(".body-editor img").evaluateAll((imgs) => imgs.map((i) => Math.round(i.getBoundingClientRect().width)));
    await page.locator("[data-send]").click();
    const [message] = await waitFor(() => delivered("Wire files").length > 0 && delivered("Wire files"), "the message at the sink");
    await page.waitForTimeout(300);
    assert.equal(delivered("Wire files").length, 1);
    assert.deepEqual(message.rcpt_tos, ["jonas@example.org"]);
    const all = parts(message.eml);
    const attached = all.find((p) => /ataskaita\.txt/.test(p.headers["content-disposition"] ?? p.headers["content-type"] ?? ""));
    assert.ok(attached, "the chosen file is attached");
    assert.equal(attached.bytes.toString("utf8"), "Ketvirčio ataskaita\n");
    const jpeg = all.find((p) => /^image\/jpeg/i.test(p.headers["content-type"] ?? ""));
    const png = all.find((p) => /^image\/png/i.test(p.headers["content-type"] ?? ""));
    assert.ok(jpeg && png, JSON.stringify(all.map((p) => p.headers["content-type"])));
    assert.ok(jpeg.headers["content-id"] && png.headers["content-id"], "inline pictures have content ids");
    const html = all.find((p) => /^text\/html/i.test(p.headers["content-type"] ?? ""));
    assert.match(html.bytes.toString("latin1").replace(/=\r?\n/g, "").replace(/=3D/g, "="), /src="cid:/);
    assert.ok(Math.abs(imageWidth(jpeg.bytes) - Math.min(3000, shown[0] * 2)) <= 1, `jpeg ${imageWidth(jpeg.bytes)} for ${shown[0]} shown`);
    assert.ok(imageWidth(png.bytes) < 2400 && imageWidth(png.bytes) > 0, `png ${imageWidth(png.bytes)}`);
    await context.close();
  });

  test("two pictures pasted as \"image.png\" get names of their own and reach the sink as two parts", async () => {
    const { context, page } = await openWith({});
    await newMessage(page, { to: "jonas@example.org", subject: "Wire pasted" });
    await pasteImages(page, ["#c0392b", "#2980b9"]);
    const tokens = await waitFor(async () => {
      const found = await page.locator(".body-editor img").evaluateAll((imgs) => imgs.map((i) => i.dataset.token));
      return found.length === 2 && found;
    }, "both pictures in the editor");
    assert.deepEqual(tokens.sort(), ["[📷 paveikslelis 2.png]", "[📷 paveikslelis.png]"]);
    await page.locator("[data-send]").click();
    const [message] = await waitFor(() => delivered("Wire pasted").length > 0 && delivered("Wire pasted"), "the message at the sink");
    const all = parts(message.eml);
    const pictures = all.filter((p) => /^image\/png/i.test(p.headers["content-type"] ?? ""));
    assert.equal(pictures.length, 2, JSON.stringify(all.map((p) => p.headers["content-type"])));
    const ids = pictures.map((p) => p.headers["content-id"].replace(/[<>]/g, ""));
    assert.notEqual(ids[0], ids[1]);
    assert.ok(!pictures[0].bytes.equals(pictures[1].bytes), "each part holds its own picture");
    const html = all.find((p) => /^text\/html/i.test(p.headers["content-type"] ?? "")).bytes.toString("utf8");
    for (const id of ids) assert.ok(html.includes(`cid:${id}`), `the body shows ${id}`);
    assert.match(html, /alt="paveikslelis\.png"/);
    assert.match(html, /alt="paveikslelis 2\.png"/);
    await context.close();
  });

  test("a file dragged from the desktop shows the overlay, joins the attachments once and reaches the sink", async (t) => {
    const file = join(tempFolder(t, "drop"), "planas.txt");
    writeFileSync(file, "Metų planas\n");
    const { context, page } = await openWith({});
    await newMessage(page, { to: "jonas@example.org", subject: "Wire drop" });
    const { world } = session;
    await world.emit("drag-drop", { kind: "enter", paths: [file] }, "main");
    await page.locator("[data-composer] [data-drop-overlay]").getByText("Paleisk – failai bus pridėti prie laiško").waitFor();
    await world.emit("drag-drop", { kind: "leave", paths: [] }, "main");
    await page.locator("[data-drop-overlay]").waitFor({ state: "detached" });
    const drop = () => world.host.post("/test/drop?target=main", [file]);
    await drop();
    await page.locator("[data-attachments]").getByText("planas.txt").waitFor();
    await drop();
    await page.waitForTimeout(200);
    assert.equal(await page.locator("[data-attachments]").getByText("planas.txt").count(), 1);
    assert.equal(await page.locator("[data-drop-overlay]").count(), 0);
    await page.locator("[data-send]").click();
    const [message] = await waitFor(() => delivered("Wire drop").length > 0 && delivered("Wire drop"), "the message at the sink");
    const attached = parts(message.eml).filter((p) => /planas\.txt/.test(p.headers["content-disposition"] ?? p.headers["content-type"] ?? ""));
    assert.equal(attached.length, 1);
    assert.equal(attached[0].bytes.toString("utf8"), "Metų planas\n");
    await context.close();
  });

  test("a refused recipient gives \"Laiško išsiųsti nepavyko\" and the message back in the composer", async () => {
    const { context, page } = await openWith({ undoSendSec: 1 });
    await newMessage(page, { to: "smtp-550@example.org", subject: "Wire refused", body: "Atmestas laiškas" });
    await page.locator("[data-send]").click();
    await page.waitForSelector("[data-composer]", { state: "detached" });
    await page.getByText("Laiško išsiųsti nepavyko").waitFor({ timeout: 20_000 });
    await page.waitForSelector('[data-composer^="undo:"]');
    assert.equal(await page.getByRole("combobox", { name: "Kam" }).inputValue(), "smtp-550@example.org");
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Wire refused");
    assert.equal(await page.locator(".body-editor").innerText(), "Atmestas laiškas");
    const refused = delivered("Wire refused");
    assert.equal(refused.length, 1);
    assert.equal(refused[0].reply, 550);
    await context.close();
  });

  test("a refusal of a message written in a compose window is shown in the main window, which gives the message back", async () => {
    const { context, page } = await openWith({ undoSendSec: 1 });
    await newMessage(page, { to: "smtp-550@example.org", subject: "Wire refused apart", body: "Iš atskiro lango" });
    await page.getByRole("button", { name: "Atidaryti atskirame lange" }).click();
    const created = await waitFor(async () => (await session.world.calls()).find((c) => c.startsWith("windows.create pop-compose-new-")), "the compose window");
    const key = created.split(" ")[1].slice("pop-compose-".length);
    const pop = await context.newPage();
    await pop.route((url) => isPath(url, "/invoke/get_prefs"), (route) => route.fulfill(json({ onboarded: true, confirmSend: false, undoSendSec: 1 })));
    await pop.goto(session.world.host.page("/index.html", `w=compose&id=${key}`));
    await pop.locator('[data-view="compose"] [data-send]').click();
    await page.getByText("Laiško išsiųsti nepavyko").waitFor({ timeout: 20_000 });
    await page.waitForSelector('[data-composer^="undo:"]');
    assert.equal(await page.getByRole("combobox", { name: "Kam" }).inputValue(), "smtp-550@example.org");
    assert.equal(await page.locator("[data-composer-subject]").inputValue(), "Wire refused apart");
    assert.equal(await page.locator(".body-editor").innerText(), "Iš atskiro lango");
    assert.equal(delivered("Wire refused apart").length, 1);
    await context.close();
  });

  // The core dies at a point of the delayed send; the next run's first round settles the claim it
  // left. Never on the wire goes out once (after the undo margin), on the wire is listed for the user.
  const kills = [
    { point: "accepted", subject: "Wire accepted", parked: true },
    { point: "claimed", subject: "Wire claimed", parked: false },
  ];
  for (const { point, subject, parked } of kills)
    test(`a core killed at "${point}" of a delayed send leaves exactly one copy${parked ? " and the row listed" : " after the restart"}`, async () => {
      const { world } = session;
      await world.restart({ env: { BRINDLET_TEST_KILL_AT: point } });
      const { context, page } = await openWith({ undoSendSec: 1 });
      await newMessage(page, { to: "jonas@example.org", subject, body: "Po avarijos" });
      await page.locator("[data-send]").click();
      await page.getByText("Atšaukti galima dar", { exact: false }).waitFor();
      assert.equal(await world.host.exited, null, "the host died of its signal");
      assert.equal(delivered(subject).length, parked ? 1 : 0);
      await world.restart();
      if (parked) {
        const rows = await waitFor(async () => {
          const list = await world.invoke("list_scheduled", {});
          return list.some((r) => r.kind === "send") && list;
        }, "the parked row");
        const notes = await waitFor(async () => (await world.calls()).filter((c) => c.startsWith("notifications.show ")).length > 0 && (await world.calls()), "the crash notice");
        assert.ok(notes.some((c) => c.includes("Laiškas galėjo išeiti")), "the user is told");
        await world.invoke("cancel_scheduled", { id: rows.find((r) => r.kind === "send").id });
      } else {
        // The round takes a stale undo send only a minute after its time, and runs every 30 s.
        await waitFor(() => delivered(subject).length > 0, "the send after the restart", 4000);
        await waitFor(async () => (await world.invoke("list_scheduled", {})).length === 0, "the queue emptied");
      }
      await page.reload();
      await page.waitForSelector('[data-view="main"] [data-list-column]');
      assert.equal(delivered(subject).length, 1);
      assert.equal(await page.locator("[data-composer]").count(), 0);
      await context.close();
    });
});
