import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test } from "vitest";

import type { MessageView } from "../../api";
import { PrefsProvider } from "../../core/prefs";
import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { messageView } from "../../testing/messageView";
import { PopOutRoot } from "../PopOutRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const msg = (id: string, over: Partial<MessageView> = {}): MessageView =>
  messageView({ id, subject: "Pasiūlymas", snippet: `ištrauka ${id}`, body_text: `Tekstas ${id}`, internal_date: 1_700_000_000_000, message_id_header: `<${id}@x>`, ...over });

const settings = { account_email: "me@x.lt", templates: [], signatures: [], sig_default: "", ai_provider: "api", has_anthropic_key: false };
const thread = ["a", "b", "c"].map((id) => msg(id));

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
  setTransportForTests(null);
});

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 20))));

async function mount(kind: string, id: string, answers: Answers = {}) {
  const all: Answers = {
    get_settings: () => settings,
    list_projects: () => [{ id: 1, name: "Statyba", description: "", threads: 0 }],
    labels: () => [{ id: "L1", name: "Darbas" }],
    list_accounts: () => ({ active: "main", accounts: [{ email: "me@x.lt" }, { email: "kitas@x.lt" }] }),
    thread_local: () => [],
    open_thread: () => thread,
    thread_action: () => "",
    ...answers,
  };
  const fake = fakeTransport((call: SentCall) => all[call.cmd]?.(call.args) ?? null);
  const broadcasts: string[] = [];
  const broadcast = fake.transport.broadcast;
  fake.transport.broadcast = async (event, payload) => {
    broadcasts.push(event);
    await broadcast(event, payload);
  };
  setTransportForTests(fake.transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => {
    root.render(
      <PrefsProvider store={{ getPrefs: () => Promise.resolve({ markRead: "never" }), savePrefs: () => Promise.resolve(null) }}>
        <PopOutRoot kind={kind} id={id} />
      </PrefsProvider>,
    );
  });
  await settle();
  unmount = () => act(() => root.unmount());
  const named = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd);
  return { host, named, broadcasts };
}

const command = (cmd: string) => act(async () => void window.dispatchEvent(new CustomEvent("reader-cmd", { detail: cmd })));

describe("thread window", () => {
  test("shows the whole thread with the window's own lists and AI readiness", async () => {
    const { host, named } = await mount("thread", "t", { open_thread: () => [...thread.slice(0, 2), msg("c", { labels: "INBOX,L1" })] });
    expect(named("open_thread")[0].args.threadId).toBe("t");
    expect(host.querySelectorAll("[data-message-card]")).toHaveLength(3);
    for (const cmd of ["list_projects", "labels", "list_accounts"]) expect(named(cmd)).toHaveLength(1);
    expect(host.querySelector('[data-label-chip="L1"]')?.textContent).toContain("Darbas");
    expect(host.querySelector('[aria-label="Aplankas"]')).not.toBeNull();
    // The settings hold no Anthropic key: the reader offers to connect instead of summarising.
    expect(host.textContent).toContain("Prijungti AI");
  });

  test("a message window shows only its message, open, without the project selector", async () => {
    const { host } = await mount("message", "t~b");
    const cards = [...host.querySelectorAll("[data-message-card]")].map((c) => c.getAttribute("data-message-card"));
    expect(cards).toEqual(["b"]);
    expect(host.textContent).toContain("Tekstas b");
    expect(host.querySelector('[aria-label="Aplankas"]')).toBeNull();
  });

  test.each([
    ["archive", "archive", true],
    ["trash", "trash", true],
    ["star", "star", false],
    ["unread", "unread", false],
  ])("the reader command %s runs %s, announces it and closes the window: %s", async (cmd, action, closes) => {
    const { named, broadcasts } = await mount("thread", "t");
    await command(cmd);
    await settle();
    expect(named("thread_action").map((c) => c.args.action)).toEqual([action]);
    expect(broadcasts).toContain("mail-changed");
    expect(named("plugin:window|close")).toHaveLength(closes ? 1 : 0);
  });

  test("a refused action keeps the window open and says why", async () => {
    const { named, broadcasts } = await mount("thread", "t", {
      thread_action: () => {
        throw "Gmail atsisakė";
      },
    });
    await command("archive");
    await settle();
    expect(named("plugin:window|close")).toHaveLength(0);
    expect(broadcasts).not.toContain("mail-changed");
    expect(document.body.textContent).toContain("Gmail atsisakė");
  });

  test("nothing is shown until the settings arrive", async () => {
    const { host, named } = await mount("thread", "t", { get_settings: () => new Promise(() => undefined) });
    expect(named("open_thread")).toHaveLength(0);
    expect(host.querySelector("[data-thread-reader]")).toBeNull();
  });
});
