import { afterEach, describe, expect, test } from "vitest";

import type { MessageView } from "../../api";
import { draftStore } from "../../core/prefs";
import { editableDraft, openStoredDraft, type ConvertDeps } from "../drafts/convert";
import { filesKey, imgKey, metaKey } from "../../core/draftKeys";
import { keepReplyFiles, resumeDraftReply } from "../replyDrafts";
import { messageView } from "../../testing/messageView";

const attachment = (id: string, filename: string, cid: string) => ({ attachment_id: id, filename, mime_type: "image/png", size: 10, content_id: cid });

const draft = (over: Partial<MessageView> = {}) =>
  messageView({ id: "d1", from_addr: "me@x.lt", to_addr: "Ona <ona@x.lt>", cc: "petras@x.lt", subject: "Re: Tema", body_text: "Labas", labels: "DRAFT", ...over });

const deps = (failing: string[] = []): ConvertDeps => ({
  data: async (_m, id) => {
    if (failing.includes(id)) throw new Error("nėra");
    return `B64${id}`;
  },
  size: async () => ({ w: 800, h: 600 }),
});

afterEach(() => localStorage.clear());

describe("a stored draft made editable", () => {
  test("a body without cid: pictures stays as it is", async () => {
    expect(await editableDraft(draft({ body_html: "<p>Labas</p>" }), deps())).toEqual({ text: "Labas", html: "<p>Labas</p>", images: [] });
  });

  test("cid: pictures become tokens with their data, a shared name is numbered, a missing or failing one keeps its placeholder", async () => {
    const m = draft({
      body_text: "A [logo.png] B [logo.png] C [nėra] D [blogas.png]",
      body_html:
        '<p>A <img src="cid:one" alt="logo.png" width="300"> B <img src="CID:t%77o" alt="logo.png" width="900"> C <img src="cid:gone" alt="nėra"> D <img src="cid:bad"></p>',
      attachments: [attachment("a1", "one.png", "one"), attachment("a2", "two.png", "two"), attachment("a3", "blogas.png", "bad")],
    });
    const out = await editableDraft(m, deps(["a3"]));
    expect(out.text).toBe("A [📷 logo.png] B [📷 logo 2.png] C [nėra] D [blogas.png]");
    expect(out.html).toBe("<p>A [📷 logo.png] B [📷 logo 2.png] C [nėra] D [blogas.png]</p>");
    expect(out.images).toEqual([
      { token: "[📷 logo.png]", name: "logo.png", src: "data:image/png;base64,B64a1", w: 800, h: 600, width: 300 },
      // A width at or above the natural one means the natural size.
      { token: "[📷 logo 2.png]", name: "logo 2.png", src: "data:image/png;base64,B64a2", w: 800, h: 600, width: 0 },
    ]);
  });
});

describe("a draft opened in the composer", () => {
  test("its pictures go under its key, unless the key holds pictures already", async () => {
    const m = draft({ body_text: "[a.png]", body_html: '<img src="cid:a" alt="a.png">', attachments: [attachment("a1", "a.png", "a")] });
    await openStoredDraft(m, "draft:d1", deps());
    expect(draftStore.get<{ name: string }[]>(imgKey("draft:d1"))?.map((i) => i.name)).toEqual(["a.png"]);
    draftStore.set(imgKey("draft:d2"), [{ token: "[📷 mine.png]" }]);
    await openStoredDraft(m, "draft:d2", deps());
    expect(draftStore.get(imgKey("draft:d2"))).toEqual([{ token: "[📷 mine.png]" }]);
  });
});

describe("a reply resumed from the thread's draft", () => {
  test("the draft's text and mailbox id become the reply's entries", async () => {
    expect(await resumeDraftReply("t", draft({ body_html: "<p>Labas</p>" }), async () => "gmail-draft-7")).toBe(true);
    expect(draftStore.get("reply:t")).toEqual({ body: "Labas", html: "<p>Labas</p>" });
    expect(draftStore.get(metaKey("reply:t"))).toEqual({ draftId: "gmail-draft-7" });
    expect(draftStore.get(imgKey("reply:t"))).toBeNull();
  });

  test("a local reply wins, and an unknown draft id leaves no meta entry", async () => {
    draftStore.set("reply:t", { body: "vietinis" });
    expect(await resumeDraftReply("t", draft(), async () => "x")).toBe(false);
    expect(draftStore.get("reply:t")).toEqual({ body: "vietinis" });
    expect(await resumeDraftReply("u", draft(), () => Promise.reject(new Error("ne")))).toBe(true);
    expect(draftStore.get("reply:u")).toEqual({ body: "Labas" });
    expect(draftStore.get(metaKey("reply:u"))).toBeNull();
  });

  test("an empty file list leaves no entry", () => {
    keepReplyFiles("t", ["/a.txt"]);
    expect(draftStore.get(filesKey("reply:t"))).toEqual(["/a.txt"]);
    keepReplyFiles("t", []);
    expect(draftStore.get(filesKey("reply:t"))).toBeNull();
  });
});
