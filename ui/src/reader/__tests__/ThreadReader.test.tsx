import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { MessageView } from "../../api";
import { TooltipProvider } from "../../core/components";
import { PrefsProvider } from "../../core/prefs";
import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { messageView } from "../../testing/messageView";
import { perfLog, setPerfLogging } from "../../lang";
import { ThreadReader, type ThreadReaderProps } from "../ThreadReader";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let n = 0;
function msg(over: Partial<MessageView> = {}): MessageView {
  n += 1;
  return messageView({ id: `m${n}`, snippet: `ištrauka ${n}`, body_text: `Tekstas ${n}`, internal_date: 1_700_000_000_000 + n, message_id_header: `<h${n}@x>`, ...over });
}

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
  setTransportForTests(null);
});

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

async function mount(answers: Answers, props: Partial<ThreadReaderProps> = {}) {
  const fake = fakeTransport((call: SentCall) => {
    const answer = answers[call.cmd];
    return answer ? answer(call.args) : null;
  });
  setTransportForTests(fake.transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const onStatus = vi.fn();
  const onEditDraft = vi.fn();
  const all: ThreadReaderProps = {
    threadId: "t",
    accountEmail: "me@x.lt",
    ownEmails: [],
    onAction: async () => true,
    onForward: () => undefined,
    onEditDraft,
    onStatus,
    projects: [],
    labels: [{ id: "L1", name: "Darbas" }],
    ...props,
  };
  const render = (p: ThreadReaderProps) =>
    act(async () => {
      root.render(
        <PrefsProvider store={{ getPrefs: () => Promise.resolve({ markRead: "never" }), savePrefs: () => Promise.resolve(null) }}>
          <TooltipProvider>
            <ThreadReader {...p} />
          </TooltipProvider>
        </PrefsProvider>,
      );
    });
  await render(all);
  await settle();
  unmount = () => act(() => root.unmount());
  return { host, calls: fake.calls, deliver: fake.deliver, onStatus, onEditDraft, rerender: (p: Partial<ThreadReaderProps>) => render({ ...all, ...p }) };
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 20))));
const named = (calls: SentCall[], cmd: string) => calls.filter((c) => c.cmd === cmd);
const click = (el: Element | null | undefined) => act(async () => void (el as HTMLElement).click());
const byText = (host: HTMLElement, text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);

describe("thread reader", () => {
  test("the local copy shows at once and the fresh list replaces it", async () => {
    const local = [msg({ body_text: "vietinė" })];
    let release: (v: MessageView[]) => void = () => undefined;
    const fresh = new Promise<MessageView[]>((r) => (release = r));
    const { host } = await mount({ thread_local: () => local, open_thread: () => fresh });
    expect(host.textContent).toContain("vietinė");
    await act(async () => release([msg({ body_text: "nauja" })]));
    await settle();
    expect(host.textContent).toContain("nauja");
    expect(host.textContent).not.toContain("vietinė");
  });

  test("a reply sent after its undo time shows in the open thread once the core confirms it", async () => {
    const first = msg({ body_text: "Klausimas" });
    let list = [first];
    const { host, deliver } = await mount({ thread_local: () => list, open_thread: () => list });
    list = [first, msg({ body_text: "Mano atsakymas" })];
    const cards = () => host.querySelectorAll("[data-message-card]").length;
    await act(async () => void deliver("delayed-sent", { id: 4, error: "Tinklo klaida" }));
    await settle();
    expect(cards()).toBe(1);
    await act(async () => void deliver("delayed-sent", { id: 5 }));
    await settle();
    expect(cards()).toBe(2);
  });

  test("a refused reaction disappears and is reported; one sent at the same moment stays", async () => {
    const m = msg();
    const { host, calls } = await mount(
      {
        thread_local: () => [],
        open_thread: () => [m],
        send_reaction: (args) => {
          if (args.emoji === "🎉") throw "Nepavyko išsiųsti";
          return null;
        },
      },
      { now: () => 1_700_000_000_000 },
    );
    const react = async (emoji: string) => {
      await click(host.querySelector("[data-reaction-picker] button"));
      await click(document.querySelector(`[data-reaction="${emoji}"]`));
      await settle();
    };
    await react("👍");
    await react("🎉");
    expect(named(calls, "send_reaction").map((c) => c.args)).toEqual([
      { messageId: m.id, emoji: "👍" },
      { messageId: m.id, emoji: "🎉" },
    ]);
    expect(host.querySelector("[data-reaction-chips]")?.textContent).toContain("👍");
    expect(host.querySelector("[data-reaction-chips]")?.textContent).not.toContain("🎉");
  });

  test("a sent reaction outlives a refresh that comes before the sync brings it, and shows once after", async () => {
    const m = msg({ from_addr: "Ona <ona@x.lt>" });
    let list = [m];
    const { host, rerender } = await mount({ thread_local: () => [], open_thread: () => list, send_reaction: () => null }, { version: "1" });
    await click(host.querySelector("[data-reaction-picker] button"));
    await click(document.querySelector('[data-reaction="👍"]'));
    await settle();
    const chips = () => host.querySelector("[data-reaction-chips]")?.textContent ?? "";
    await rerender({ version: "2" });
    await settle();
    expect(chips()).toContain("👍");
    list = [m, msg({ from_addr: "me@x.lt", labels: "SENT", reaction: "👍", in_reply_to: m.message_id_header })];
    await rerender({ version: "3" });
    await settle();
    expect(chips().match(/👍/g)).toHaveLength(1);
  });

  test("removing a label chip the mailbox refuses puts it back", async () => {
    const { host, onStatus } = await mount({
      thread_local: () => [],
      open_thread: () => [msg({ labels: "INBOX,L1" })],
      thread_labels: () => {
        throw "Gmail atsisakė";
      },
    });
    expect(host.querySelector('[data-label-chip="L1"]')).not.toBeNull();
    await click(host.querySelector('[data-label-chip="L1"] button'));
    await settle();
    expect(host.querySelector('[data-label-chip="L1"]')).not.toBeNull();
    expect(onStatus).toHaveBeenCalledWith("Gmail atsisakė");
  });

  test("a thread action the host refuses restores the messages", async () => {
    const onAction = vi.fn(async () => false);
    const { host } = await mount({ thread_local: () => [], open_thread: () => [msg({ labels: "INBOX" })] }, { onAction });
    await click(host.querySelector('[aria-label="Vėliavėlė (s)"]'));
    expect(onAction).toHaveBeenCalledWith("star");
    expect(host.querySelector('[aria-label="Vėliavėlė (s)"]')?.className).not.toContain("text-red-600");
  });

  test("an initial command runs only within 8 s of its moment", async () => {
    const seen: string[] = [];
    const listener = (e: Event) => seen.push(String((e as CustomEvent).detail));
    window.addEventListener("reader-cmd", listener);
    const now = () => 100_000;
    await mount({ thread_local: () => [], open_thread: () => [msg()] }, { initialCmd: { cmd: "reply", at: 95_000 }, now });
    unmount?.();
    await mount({ thread_local: () => [], open_thread: () => [msg()] }, { initialCmd: { cmd: "forward", at: 91_000 }, now });
    window.removeEventListener("reader-cmd", listener);
    expect(seen).toEqual(["reply"]);
  });

  test("a thread of drafts only opens its first draft once per page", async () => {
    const draft = msg({ labels: "DRAFT", to_addr: "", body_text: "" });
    const answers = { thread_local: () => [], open_thread: () => [draft], draft_id: () => "r-1" };
    const first = await mount(answers, { threadId: "drafts" });
    expect(first.host.textContent).toContain("Juodraštis");
    expect(first.host.textContent).toContain("(tuščias)");
    expect(first.onEditDraft).toHaveBeenCalledTimes(1);
    expect(first.onEditDraft.mock.calls[0][0]).toMatchObject({ draftId: "r-1", draftKey: `draft:${draft.id}`, threadId: null });
    unmount?.();
    const second = await mount(answers, { threadId: "drafts" });
    expect(second.onEditDraft).not.toHaveBeenCalled();
  });

  test("a new message from someone else arrives marked, and pressing it marks the thread read", async () => {
    const a = msg();
    let list = [a];
    const { host, calls, rerender } = await mount({ thread_local: () => [], open_thread: () => list, thread_action: () => "ok" }, { version: "1" });
    const b = msg({ from_addr: "Rita <r@x.lt>" });
    list = [a, b];
    await rerender({ version: "2" });
    await settle();
    const card = host.querySelector(`[data-message-card="${b.id}"]`)!;
    expect(card.hasAttribute("data-fresh")).toBe(true);
    expect(card.textContent).toContain("Naujas");
    await act(async () => void card.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await settle();
    expect(named(calls, "thread_action").map((c) => c.args.action)).toEqual(["read"]);
    expect(card.hasAttribute("data-fresh")).toBe(false);
    expect(byText(host, "Atsakyti")).toBeDefined();
  });
  test("a thread holding a draft opens it as the reply, which continues that mailbox draft when sent", async () => {
    localStorage.clear();
    const m = msg({ from_addr: "Ona <ona@x.lt>", to_addr: "me@x.lt, petras@x.lt" });
    const draft = msg({ labels: "DRAFT", from_addr: "me@x.lt", to_addr: "ona@x.lt", cc: "rita@x.lt", body_text: "Tuoj atsakysiu" });
    const { host, calls } = await mount({ thread_local: () => [], open_thread: () => [m, draft], draft_id: () => "gd-1", send_delayed: () => 5 });
    await settle();
    const box = host.querySelector('[data-reply-box="t"]')!;
    expect((box.querySelector('[aria-label="Kam"]') as HTMLInputElement).value).toBe("ona@x.lt");
    expect((box.querySelector('[aria-label="Cc"]') as HTMLInputElement).value).toBe("rita@x.lt");
    expect(box.querySelector("#reply-box")?.textContent).toBe("Tuoj atsakysiu");
    // The first press only arms the button.
    await click(box.querySelector("[data-send]"));
    expect(box.querySelector("[data-send]")?.textContent).toBe("Tikrai siųsti?");
    expect(named(calls, "send_delayed")).toEqual([]);
    await click(box.querySelector("[data-send]"));
    await settle();
    expect(named(calls, "send_delayed")[0].args.input).toMatchObject({ to: "ona@x.lt", cc: "rita@x.lt", subject: "Re: Tema", body: "Tuoj atsakysiu", thread_id: "t", reply_to_message_id: m.id, draft_id: "gd-1" });
    expect(host.querySelector("[data-reply-box]")).toBeNull();
    expect(localStorage.getItem("draft:reply:t")).toBeNull();
  });

  test("with the meter on, each render of the reader adds a sample to the reader series; with it off, none", async () => {
    setPerfLogging(true);
    try {
      const { rerender } = await mount({ thread_local: () => [msg()], open_thread: () => [] });
      const afterMount = perfLog.samples("reader").length;
      expect(afterMount).toBeGreaterThan(0);
      await rerender({ highlight: "tekstas" });
      expect(perfLog.samples("reader").length).toBeGreaterThan(afterMount);
      expect(perfLog.samples("reader").every(([label, ms]) => label === "render" && ms >= 0)).toBe(true);
    } finally {
      setPerfLogging(false);
    }
    await unmount?.();
    unmount = null;
    await mount({ thread_local: () => [msg()], open_thread: () => [] });
    expect(perfLog.samples("reader")).toEqual([]);
  });
});
