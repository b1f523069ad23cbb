import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { SendInput } from "../../api";
import { draftStore } from "../../core/prefs";
import { createAutosave, saveDelayMs, type AutosaveDeps } from "../drafts/autosave";
import { imgKey, metaKey, popOutKey, readLocalDraft, writeLocalDraft } from "../../core/draftKeys";
import { insertedCount, maxCells, noFixes, wordDiff } from "../grammarDiff";
import { undoPayload } from "../queueDelayedSend";
import { appendTemplate, buildSendInput, fileNameOf, sendEnabled, type Outgoing } from "../sendInput";
import { forwardHeaderText, splitQuoteStrict } from "../../quote";

const message = (patch: Partial<Outgoing> = {}): Outgoing => ({
  to: "a@x.lt",
  cc: "",
  bcc: "",
  subject: "Tema",
  body: "Sveiki",
  html: "",
  files: [],
  threadId: null,
  replyToMessageId: null,
  forwardFrom: null,
  forwardHead: null,
  quote: null,
  signatureHtml: "",
  followupDays: 0,
  ...patch,
});
const image = { token: "[📷 a.png]", name: "a.png", data_url: "data:image/png;base64,AA", width: 0 };

describe("the outgoing record", () => {
  test.each([
    ["save", "d1", []],
    ["send", "d1", [image]],
    ["delayed", "d1", [image]],
    ["schedule", null, [image]],
  ] as const)("%s carries draft id %s and its images", (path, draftId, images) => {
    const input = buildSendInput(message(), path, "d1", [image]);
    expect(input.draft_id).toBe(draftId);
    expect(input.inline_images).toEqual(images);
    // Lists and bcc are never null: the core's reader refuses that.
    expect(input.bcc).toBe("");
    expect(input.attachments).toEqual([]);
    expect("body_html" in input).toBe(false);
    expect("followup_days" in input).toBe(false);
  });

  test("formatted body, follow-up and quote are sent when present", () => {
    const input = buildSendInput(message({ html: "<b>Sveiki</b>", followupDays: 3, quote: { from: "m1", html: "<p>q</p>", head: "h", text: "t" } }), "send", null, []);
    expect(input).toMatchObject({ body_html: "<b>Sveiki</b>", followup_days: 3, quote_from: "m1", quote_html: "<p>q</p>", quote_head: "h", quote_text: "t" });
    expect(Object.keys(input)).toHaveLength(19);
  });

  test.each([
    ["composer", { to: "", body: "", files: [], forwardFrom: "m1" }, false, false],
    ["composer", { to: "b@y.lt", body: "", files: [], forwardFrom: "m1" }, false, true],
    ["composer", { to: "b@y.lt", body: " ", files: ["/tmp/a.pdf"], forwardFrom: null }, false, true],
    ["composer", { to: "b@y.lt", body: " ", files: [], forwardFrom: null }, false, false],
    ["composer", { to: "b@y.lt", body: "x", files: [], forwardFrom: null }, true, false],
    ["reply", { to: "", body: "x", files: [], forwardFrom: null }, false, true],
    ["reply", { to: "b@y.lt", body: "  ", files: [], forwardFrom: null }, false, false],
  ] as const)("%s %j sending=%s: enabled %s", (surface, m, sending, expected) => {
    expect(sendEnabled(surface, { ...m, files: [...m.files] }, sending)).toBe(expected);
  });

  test.each([
    ["", "Ačiū", "Ačiū"],
    ["Sveiki\n\n\n", "Ačiū", "Sveiki\n\nAčiū"],
    ["Sveiki  ", "Ačiū", "Sveiki\n\nAčiū"],
  ])("template after %j", (body, template, expected) => {
    expect(appendTemplate(body, template)).toBe(expected);
  });

  test.each([
    ["/home/a/b.pdf", "b.pdf"],
    ["C:\\Users\\a\\ataskaita.docx", "ataskaita.docx"],
    ["plain.txt", "plain.txt"],
  ])("file name of %s", (path, name) => expect(fileNameOf(path)).toBe(name));
});

describe("draft keys", () => {
  beforeEach(() => localStorage.clear());

  test.each([
    ["reply:T1", 5, "reply_T1"],
    ["new", 1700, "new-1700"],
    [undefined, 42, "new-42"],
    ["draft:a.b@c", 1, "draft_a_b_c"],
  ])("pop-out key of %s", (key, now, expected) => expect(popOutKey(key, now)).toBe(expected));

  test.each([
    ["Cc only", { cc: "c@x.lt" }, true],
    ["attachment only", { files: ["/tmp/a.pdf"] }, true],
    ["all blank", { subject: "  " }, false],
  ])("the local record: %s kept %s", (_, patch, kept) => {
    writeLocalDraft("new", { to: "", cc: "", bcc: "", subject: "", body: "", files: [], ...patch });
    expect(readLocalDraft("new") !== null).toBe(kept);
  });

  test("a record holding only a reply's body leaves the other fields to the starting state", () => {
    draftStore.set("reply:T1", { body: "Labas" });
    expect(readLocalDraft("reply:T1")).toEqual({ body: "Labas" });
  });
});

describe("autosave", () => {
  const start: SendInput = buildSendInput(message({ to: "", subject: "", body: "" }), "save", null, []);
  let deps: AutosaveDeps & { saves: SendInput[] };
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    const saves: SendInput[] = [];
    deps = { saves, saveDraft: async (input) => (saves.push(input), "d7"), deleteDraft: vi.fn(async () => null), announce: vi.fn(), now: () => 1000 };
  });
  afterEach(() => vi.useRealTimers());

  test("To starts one save 2 s after the last key; Cc alone none", async () => {
    const a = createAutosave("new", start, null, false, deps);
    a.update({ ...start, cc: "c@x.lt" });
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    expect(deps.saves).toHaveLength(0);
    a.update({ ...start, to: "b" });
    await vi.advanceTimersByTimeAsync(1500);
    a.update({ ...start, to: "b@y.lt" });
    await vi.advanceTimersByTimeAsync(1999);
    expect(deps.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.saves.map((s) => [s.to, s.draft_id])).toEqual([["b@y.lt", null]]);
    expect(draftStore.get(metaKey("new"))).toEqual({ draftId: "d7" });
    // A reload continues the same mailbox draft.
    const again = createAutosave("new", start, null, false, deps);
    again.update({ ...start, to: "b@y.lt", subject: "x" });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(deps.saves[1].draft_id).toBe("d7");
  });

  test("a reply saves only a body that is not blank", async () => {
    const a = createAutosave("reply:T", start, null, true, deps);
    a.update({ ...start, to: "x@y.lt", body: "  " });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(deps.saves).toHaveLength(0);
    a.update({ ...start, body: "Ačiū" });
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(deps.saves).toHaveLength(1);
  });

  test.each([
    ["pending save flushed", true, 1],
    ["nothing pending", false, 0],
  ])("leaving: %s", async (_, typed, saves) => {
    const a = createAutosave("fwd:m1", start, null, false, deps);
    if (typed) a.update({ ...start, to: "b@y.lt" });
    await vi.advanceTimersByTimeAsync(500);
    await a.flush();
    expect(deps.saves).toHaveLength(saves);
    if (typed) expect(draftStore.get(metaKey("fwd:m1"))).toEqual({ draftId: "d7" });
  });

  test.each([
    ["all blank", {}, 0, true],
    ["Cc only", { cc: "c@x.lt" }, 1, true],
    ["attachment only", { attachments: ["/tmp/a.pdf"] }, 1, true],
  ])("parking %s", async (_, patch, saves, freed) => {
    draftStore.set("new", { to: "", cc: "c", bcc: "", subject: "", body: "", files: [] });
    draftStore.set(imgKey("new"), []);
    const a = createAutosave("new", start, null, false, deps);
    a.update({ ...start, ...patch });
    expect(await a.park()).toBe(freed);
    expect(deps.saves).toHaveLength(saves);
    expect(draftStore.get("new")).toBeNull();
    expect(draftStore.get(imgKey("new"))).toBeNull();
  });

  test("a message that ended (sent, discarded, popped out) saves nothing more", async () => {
    const a = createAutosave("new", start, null, false, deps);
    a.update({ ...start, to: "b@y.lt" });
    a.setEnabled(false);
    await vi.advanceTimersByTimeAsync(saveDelayMs * 2);
    await a.flush();
    expect(deps.saves).toHaveLength(0);
  });

  test("a failed park keeps the local entries", async () => {
    draftStore.set("new", { to: "b@y.lt" });
    const a = createAutosave("new", start, null, false, { ...deps, saveDraft: async () => Promise.reject("offline") });
    a.update({ ...start, to: "b@y.lt" });
    expect(await a.park()).toBe(false);
    expect(draftStore.get("new")).toEqual({ to: "b@y.lt" });
  });
});

describe("the grammar diff", () => {
  test.each([
    ["Labas rytas", "Labas rytas", [["same", "Labas rytas"]]],
    ["as esu cia", "aš esu čia", [["deleted", "as"], ["inserted", "aš"], ["same", " esu "], ["deleted", "cia"], ["inserted", "čia"]]],
    ["a  b", "a b", [["same", "a"], ["deleted", "  "], ["inserted", " "], ["same", "b"]]],
  ])("%j → %j", (from, to, runs) => {
    expect(wordDiff(from, to).map((r) => [r.kind, r.text])).toEqual(runs);
  });

  test("over the cell cap the new text is one inserted run", () => {
    const side = Math.ceil(Math.sqrt(maxCells) / 2) + 1;
    const text = Array.from({ length: side }, (_, i) => `w${i}`).join(" ");
    const runs = wordDiff(text, `${text} x`);
    expect(runs).toEqual([{ kind: "inserted", text: `${text} x` }]);
    expect(insertedCount(runs)).toBe(1);
  });

  test.each([
    ["Labas", "  Labas\n", true],
    ["Labas", "Labas!", false],
  ])("no fixes: %j vs %j", (a, b, expected) => expect(noFixes(a, b)).toBe(expected));
});

describe("the undo restore payload", () => {
  test("keeps the follow-up, the draft id and the formatted body", () => {
    const input = buildSendInput(message({ html: "<b>x</b>", followupDays: 2, files: ["/a"] }), "delayed", "d9", []);
    const q = undoPayload(5, input, 10, "Siunčiama…", { draftKey: "new" }, ["new"]);
    expect(q.init).toMatchObject({ draftKey: "new", draftId: "d9", followupDays: 2 });
    expect(q.local).toEqual({ to: "a@x.lt", cc: "", bcc: "", subject: "Tema", body: "Sveiki", html: "<b>x</b>", files: ["/a"] });
  });
});

describe("the quoted history", () => {
  test.each([
    ["Nauja\n\nOn Mon, 1 Jan 2024 at 10:00 Jonas <j@x.lt> wrote:\n> senas", "Nauja", true],
    ["> viskas\n> cituota", "", true],
    ["Tik naujas tekstas", "Tik naujas tekstas", false],
  ])("%j", (text, main, hasQuote) => {
    const split = splitQuoteStrict(text);
    expect(split.main).toBe(main);
    expect(split.quote !== "").toBe(hasQuote);
  });

  // The test page's interface is English, so the header is translated.
  test("the forward header", () => {
    expect(forwardHeaderText({ from_addr: "A <a@x.lt>", date: "2024-01-01", subject: "S", to_addr: "b@y.lt", cc: "c@z.lt" })).toBe(
      "---------- Forwarded message ----------\nFrom: A <a@x.lt>\nDate: 2024-01-01\nSubject: S\nTo: b@y.lt\nCc: c@z.lt",
    );
  });
});

describe("a sent reply's drafts", () => {
  test("only the drafts whose id is the autosave's are discarded, failures ignored", async () => {
    const { discardQuietly, ownDrafts } = await import("../replyDrafts");
    const ids: Record<string, string> = { m1: "d-mine", m2: "d-other", m3: "d-mine" };
    const draftIdOf = async (m: string) => (m === "m4" ? Promise.reject("gone") : ids[m]);
    const mine = await ownDrafts(["m1", "m2", "m3", "m4"], "d-mine", draftIdOf);
    expect(mine).toEqual(["m1", "m3"]);
    expect(await ownDrafts(["m1"], null, draftIdOf)).toEqual([]);
    const discarded: string[] = [];
    await discardQuietly(mine, async (m) => (discarded.push(m), m === "m1" ? Promise.reject("x") : null));
    expect(discarded).toEqual(["m1", "m3"]);
  });
});
