import { beforeEach, describe, expect, test } from "vitest";

import { draftStore } from "../../../core/prefs";
import { imgKey, metaKey } from "../../../core/draftKeys";
import type { UndoQueued } from "../../../compose/queueDelayedSend";
import { createPending, restoreMessage, type ToastPort } from "../../undoSend/pending";
import { bodyPreview, detailLines, parsePayload } from "../rows";

const item = (payload: string) => ({ id: 3, kind: "send", run_at: 0, payload, label: "Kam: a" });
const payload = (p: Record<string, unknown>) => JSON.stringify({ to: "a@x.lt", cc: "", bcc: "", subject: "S", body: "", attachments: [], ...p });

describe("scheduled rows", () => {
  test.each([
    ["no Cc or Bcc", {}, [["Kam", "a@x.lt"]], "—"],
    ["with Bcc and files", { bcc: "b@y.lt", body: " Tekstas ", attachments: ["C:\\a\\b.pdf", "/x/c.txt"] }, [["Kam", "a@x.lt"], ["Bcc", "b@y.lt"], ["Priedai", "b.pdf, c.txt"]], "Tekstas"],
  ])("%s", (_, p, lines, body) => {
    const m = parsePayload(item(payload(p)))!;
    expect(detailLines(m)).toEqual(lines);
    expect(bodyPreview(m)).toBe(body);
  });

  test("the edit mapping brings the quote, follow-up and images back", () => {
    const m = parsePayload(item(payload({ quote_from: "m1", quote_html: "<p>q</p>", quote_head: "h", quote_text: "t", followup_days: 3, thread_id: "T", inline_images: [{ token: "[📷 a]", name: "a", data_url: "data:,", width: 0 }] })))!;
    expect(m).toMatchObject({ quote: { from: "m1", html: "<p>q</p>", head: "h", text: "t" }, followupDays: 3, threadId: "T" });
    expect(m.images).toHaveLength(1);
  });

  test.each(["not json", "[1]", "null"])("payload %j has no edit", (p) => expect(parsePayload(item(p))).toBeNull());
});

describe("undo send", () => {
  beforeEach(() => localStorage.clear());
  const queued = (sec: number): UndoQueued => ({
    id: 7,
    sec,
    title: "Siunčiama…",
    init: { draftKey: "new", draftId: "d1", followupDays: 2 },
    local: { to: "a@x.lt", cc: "", bcc: "", subject: "S", body: "B [📷 a.png]", html: "<b>B</b>", files: ["/f"] },
    drop: ["new"],
  });

  test("the restore copies the images and keeps the follow-up", () => {
    draftStore.set(imgKey("new"), [{ token: "[📷 a.png]" }]);
    draftStore.set("new", { to: "old" });
    const init = restoreMessage(queued(10));
    expect(init).toMatchObject({ draftKey: "undo:7", followupDays: 2 });
    expect(draftStore.get("undo:7")).toEqual(queued(10).local);
    expect(draftStore.get(metaKey("undo:7"))).toEqual({ draftId: "d1" });
    expect(draftStore.get(imgKey("undo:7"))).toEqual([{ token: "[📷 a.png]" }]);
    expect(draftStore.get("new")).toBeNull();
  });

  const port = () => {
    const log: string[] = [];
    const p: ToastPort & { undo?: () => void } = {
      show: (id, _t, left, onUndo) => {
        log.push(`${id}:${left}:${onUndo ? "undo" : "-"}`);
        p.undo = onUndo ?? undefined;
      },
      dismiss: (id) => log.push(`dismiss ${id}`),
      success: (t) => log.push(t),
      failure: (t, d) => log.push(`${t}: ${d}`),
    };
    return { p, log };
  };

  test.each([
    [true, ["open undo:7"]],
    [false, []],
  ])("cancel_delayed %s", async (answer, opened) => {
    const { p } = port();
    const open: string[] = [];
    const pending = createPending(p, (init) => open.push(`open ${init.draftKey}`), async () => answer);
    pending.queued(queued(10));
    await pending.undo(7);
    expect(open).toEqual(opened);
    pending.dispose();
  });

  test("sec 0 has no undo; a failure restores; unknown ids are ignored", () => {
    const { p, log } = port();
    const open: string[] = [];
    const pending = createPending(p, (init) => open.push(init.draftKey!), async () => true);
    pending.queued(queued(0));
    pending.sent(99);
    pending.sent(7, "550 rejected");
    expect(log).toEqual(["undo-send-7:0:-", "dismiss undo-send-7", "Laiško išsiųsti nepavyko: 550 rejected"]);
    expect(open).toEqual(["undo:7"]);
  });

  test("a send that may have gone out is not handed back", () => {
    const { p, log } = port();
    const open: string[] = [];
    const pending = createPending(p, (init) => open.push(init.draftKey!), async () => true);
    pending.queued(queued(0));
    pending.sent(7, "Laiškas galėjo išeiti – …", true);
    expect(log).toEqual(["undo-send-7:0:-", "dismiss undo-send-7", "Laiškas galėjo išeiti: Laiškas galėjo išeiti – …"]);
    expect(open).toEqual([]);
  });
});
