import { describe, expect, it } from "vitest";

import type { MessageView } from "../../api";
import { formatTime } from "../../core/format";
import { applyAction, collapsed, derive, ownAddresses, reactionBlocked } from "../derive";
import { authorInit, authorTarget, forwardInit, forwardSubject, stripForwardPrefixes } from "../forwardInit";
import { inviteState, inviteTimeText } from "../inviteText";
import { enterAction, offersCreate, quoted } from "../labelRules";
import { replySubject, replyTarget } from "../replyTarget";
import { messageView } from "../../testing/messageView";

let seq = 0;
function msg(over: Partial<MessageView>): MessageView {
  seq += 1;
  return messageView({ id: `m${seq}`, internal_date: seq, message_id_header: `<h${seq}@x>`, ...over });
}

const own = ownAddresses("Me <me@x.lt>", ["alt@y.lt"]);

describe("reply target", () => {
  it("answers the newest message of someone else", () => {
    const a = msg({ from_addr: "Ona <ona@x.lt>", reply_to: "list@x.lt" });
    const b = msg({ from_addr: "me@x.lt", to_addr: "Ona <ona@x.lt>" });
    expect(replyTarget([a, b], own, false).message).toBe(a);
    expect(replyTarget([a, b], own, false).to).toBe("list@x.lt");
  });
  it("a thread of only my own mail goes to my last message's To", () => {
    const mine = msg({ from_addr: "Me <ME@x.lt>", to_addr: "Petras <p@x.lt>, q@x.lt" });
    expect(replyTarget([mine], own, false).to).toBe("Petras <p@x.lt>, q@x.lt");
  });
  it("reply-all Cc drops To, own addresses and repeats", () => {
    const m = msg({ from_addr: "Ona <ona@x.lt>", to_addr: "me@x.lt, Jonas <J@x.lt>, ona@x.lt", cc: "alt@y.lt, j@x.lt, Rita <r@x.lt>" });
    const all = replyTarget([m], own, true);
    expect(all.cc).toBe("Jonas <J@x.lt>, Rita <r@x.lt>");
    expect(all.others).toBe(true);
    expect(replyTarget([m], own, false).cc).toBe("");
    expect(replyTarget([msg({ to_addr: "me@x.lt", cc: "alt@y.lt" })], own, true).others).toBe(false);
  });
  it("follows a chosen message while it is visible", () => {
    const a = msg({ from_addr: "a@x.lt" });
    const b = msg({ from_addr: "b@x.lt" });
    expect(replyTarget([a, b], own, false, a.id).to).toBe("a@x.lt");
    expect(replyTarget([a, b], own, false, "gone").to).toBe("b@x.lt");
  });
});

describe("subjects", () => {
  it.each([
    ["Tema", "Re: Tema"],
    ["RE: Tema", "RE: Tema"],
    ["re:x", "re:x"],
  ])("reply %s", (s, out) => expect(replySubject(s)).toBe(out));
  it.each([
    ["Tema", "Fwd: Tema"],
    ["PERS: Tema", "PERS: Tema"],
    ["FW: x", "FW: x"],
  ])("forward %s", (s, out) => expect(forwardSubject(s)).toBe(out));
  it("strips repeated forward prefixes", () => expect(stripForwardPrefixes("Fwd: WG: tr: I: Sąskaita")).toBe("Sąskaita"));
});

describe("forwarding", () => {
  it("forwards with the attachments that are not inline", () => {
    const m = msg({ attachments: [{ attachment_id: "1", filename: "a.pdf", mime_type: "application/pdf", size: 1, content_id: null }, { attachment_id: "2", filename: "i.png", mime_type: "image/png", size: 1, content_id: "c1" }] });
    const init = forwardInit(m);
    expect(init.forwardAttachments?.map((a) => a.attachment_id)).toEqual(["1"]);
    expect(init.draftKey).toBe(`fwd:${m.id}`);
  });
  it("answers a forwarded message's author, with the header in the interface language", () => {
    const body = "FYI\n\n---------- Forwarded message ---------\nFrom: Rasa <rasa@kita.lt>\nDate: Mon, 3 Mar 2025\nSubject: Pasiūlymas\n\nSveiki,\nkaina 5 €";
    const m = msg({ from_addr: "Jonas <jonas@x.lt>", subject: "Fwd: Pasiūlymas", body_text: body });
    const target = authorTarget([m], own)!;
    const en = authorInit(target, "en");
    expect(en.to).toBe("Rasa <rasa@kita.lt>");
    expect(en.subject).toBe("Re: Pasiūlymas");
    expect(en.body).toBe("\n\nOn Mon, 3 Mar 2025, Rasa <rasa@kita.lt> wrote:\n> Sveiki,\n> kaina 5 €");
    expect(authorInit(target, "lt").body.split("\n")[2]).toBe("Mon, 3 Mar 2025, Rasa <rasa@kita.lt> rašė:");
    expect(authorTarget([msg({ from_addr: "rasa@kita.lt", body_text: body })], own)).toBeNull();
  });
});

describe("derived lists", () => {
  it.each([
    [4, 4, 0],
    [5, 3, 2],
    [6, 3, 3],
  ])("%i messages show %i cards and hide %i", (n, shown, hidden) => {
    const list = Array.from({ length: n }, (_, i) => i);
    const c = collapsed(list, false);
    expect(c.head.length + c.tail.length).toBe(shown);
    expect(c.hidden).toBe(hidden);
    if (n === 5) expect([...c.head, ...c.tail]).toEqual([0, 3, 4]);
    expect(collapsed(list, true).hidden).toBe(0);
  });

  it("shows every message of an all-trashed thread", () => {
    const list = [msg({ labels: "TRASH" }), msg({ labels: "TRASH,STARRED" }), msg({ labels: "DRAFT" })];
    const d = derive(list, "me@x.lt");
    expect(d.visible.length).toBe(2);
    expect(d.allTrashed).toBe(true);
    expect(d.starred).toBe(true);
    expect(derive([msg({ labels: "TRASH" }), msg({ labels: "INBOX" })], "me@x.lt").visible.length).toBe(1);
  });

  it("groups reactions under the message they answer", () => {
    const target = msg({});
    const theirs = msg({ reaction: "👍", in_reply_to: target.message_id_header, from_addr: "Rita <r@x.lt>" });
    const mine = msg({ reaction: "👍", in_reply_to: target.message_id_header, from_addr: "x@y", labels: "SENT" });
    const stray = msg({ reaction: "🎉", in_reply_to: "<elsewhere>" });
    const d = derive([target, theirs, mine, stray], "me@x.lt");
    expect(d.visible.map((m) => m.id)).toEqual([target.id, stray.id]);
    expect(d.reactions.get(target.id)).toEqual([
      { emoji: "👍", who: "Rita", mine: false },
      { emoji: "👍", who: "Tu", mine: true },
    ]);
  });

  it("applies actions to the local copy", () => {
    const list = [msg({ labels: "INBOX,UNREAD,STARRED" }), msg({ labels: "INBOX" })];
    expect(applyAction(list, "trash").map((m) => m.labels)).toEqual(["UNREAD,STARRED,TRASH", "TRASH"]);
    expect(applyAction(list, "unread").map((m) => m.is_unread)).toEqual([false, true]);
    expect(applyAction(list, "done").map((m) => m.labels)).toEqual(["INBOX", "INBOX"]);
  });

  it("blocks reactions above 20 recipients", () => {
    const to = Array.from({ length: 15 }, (_, i) => `p${i}@x.lt`).join(", ");
    const cc = Array.from({ length: 6 }, (_, i) => `c${i}@x.lt`).join(", ");
    expect(reactionBlocked(msg({ to_addr: to, cc }))).toBe("Reaguoti galima, kai gavėjų ne daugiau nei 20");
    expect(reactionBlocked(msg({ to_addr: to, cc: "c@x.lt, Komanda" }))).toBeNull();
  });
});

describe("label picker rules", () => {
  const labels = [
    { id: "1", name: "Darbas" },
    { id: "2", name: "Darbo planai" },
  ];
  it("offers creating only when no label has the name in any case", () => {
    expect(offersCreate(labels, "darbas")).toBe(false);
    expect(offersCreate(labels, "darb")).toBe(true);
    expect(offersCreate(labels, "")).toBe(false);
  });
  it("Enter toggles a single match, else creates", () => {
    expect(enterAction(labels, "darbas")).toEqual({ kind: "toggle", label: labels[0] });
    expect(enterAction(labels, "planai")).toEqual({ kind: "toggle", label: labels[1] });
    expect(enterAction(labels, "darb")).toEqual({ kind: "create" });
    expect(enterAction(labels, "naujas")).toEqual({ kind: "create" });
    expect(quoted("x", "lt")).toBe("„x“");
    expect(quoted("x", "en")).toBe("“x”");
  });
});

describe("invitation texts", () => {
  const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).getTime();
  it("reads one all-day day, several days and a meeting over midnight", () => {
    const one = inviteTimeText({ start_ms: at(10, 0), end_ms: at(11, 0), all_day: true });
    expect(one.endsWith(" · visą dieną")).toBe(true);
    const many = inviteTimeText({ start_ms: at(10, 0), end_ms: at(13, 0), all_day: true });
    expect(many.split(" – ").length).toBe(2);
    expect(many).toContain("12");
    const day = inviteTimeText({ start_ms: at(10, 9), end_ms: at(10, 10, 30), all_day: false });
    expect(day.endsWith(` · ${formatTime(at(10, 9))}–${formatTime(at(10, 10, 30))}`)).toBe(true);
    const night = inviteTimeText({ start_ms: at(10, 23), end_ms: at(11, 1), all_day: false });
    const [from, to] = night.split(" – ");
    expect(from.endsWith(` ${formatTime(at(10, 23))}`)).toBe(true);
    expect(to.endsWith(` ${formatTime(at(11, 1))}`)).toBe(true);
    expect(night).not.toContain("·");
  });
  it("knows cancelled, past and superseded invitations", () => {
    const base = { method: "REQUEST", status: "accepted", end_ms: 100 } as never;
    expect(inviteState({ ...(base as object), method: "CANCEL" } as never, 0).answerable).toBe(false);
    expect(inviteState(base, 200).past).toBe(true);
    expect(inviteState({ ...(base as object), status: "superseded" } as never, 0).superseded).toBe(true);
    expect(inviteState(base, 0).answerable).toBe(true);
  });
});
