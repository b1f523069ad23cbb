import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";

import { TooltipProvider } from "../../core/components";
import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { SenderActionDialog } from "../SenderActionDialog";
import { isUnsubscribed, openBlockDialog, openUnsubscribeDialog, senderRequest } from "../state";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  act(() => senderRequest.set(null));
  document.body.innerHTML = "";
  setTransportForTests(null);
});

async function mount(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const fake = fakeTransport((call: SentCall) => answers[call.cmd]?.(call.args) ?? null);
  setTransportForTests(fake.transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const onDone = vi.fn();
  await act(async () =>
    root.render(
      <TooltipProvider>
        <SenderActionDialog onDone={onDone} />
      </TooltipProvider>,
    ),
  );
  cleanup = () => act(() => root.unmount());
  return { calls: fake.calls, onDone };
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 20))));
const dialog = () => document.querySelector("[data-sender-dialog]");
const confirmButton = () => document.querySelector<HTMLButtonElement>("[data-confirm]")!;

describe("sender dialog", () => {
  test("a page-only unsubscribe opens the page, keeps the sender off the list and archives nothing unticked", async () => {
    const { calls } = await mount({ sender_thread_count: () => 3 });
    await act(async () => openUnsubscribeDialog("News <news@x.lt>", "m1", "t1", { web: "https://x.lt/u", mailto: null, one_click: false }));
    await settle();
    expect(dialog()?.textContent).toContain("Atsidarys siuntėjo puslapis naršyklėje");
    expect(dialog()?.textContent).toContain("(3)");
    await act(async () => confirmButton().click());
    await settle();
    expect(calls.map((c) => c.cmd)).toEqual(["sender_thread_count", "open_link"]);
    expect(isUnsubscribed("news@x.lt")).toBe(false);
    expect(dialog()).toBeNull();
  });

  test("blocking a sender with no mail shows no box and moves nothing", async () => {
    const { calls, onDone } = await mount({ sender_thread_count: () => 0, block_sender: () => 0 });
    await act(async () => openBlockDialog("Spam <s@x.lt>", "t1"));
    await settle();
    expect(dialog()?.querySelector("[role=checkbox]")).toBeNull();
    await act(async () => confirmButton().click());
    await settle();
    expect(calls.find((c) => c.cmd === "block_sender")?.args).toMatchObject({ email: "s@x.lt", existing: false });
    expect(onDone).toHaveBeenCalledWith("s@x.lt", false);
  });

  test("Escape does nothing while the action runs", async () => {
    let finish: () => void = () => undefined;
    await mount({ sender_thread_count: () => 2, block_sender: () => new Promise<number>((r) => (finish = () => r(2))) });
    await act(async () => openBlockDialog("s@x.lt", "t1"));
    await settle();
    await act(async () => confirmButton().click());
    await act(async () => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(dialog()).not.toBeNull();
    expect(confirmButton().disabled).toBe(true);
    await act(async () => finish());
    await settle();
    expect(dialog()).toBeNull();
  });

  test("a one-click unsubscribe lists the sender and archives when ticked", async () => {
    const { calls, onDone } = await mount({ sender_thread_count: () => 4, unsubscribe: () => null, archive_sender: () => 4 });
    await act(async () => openUnsubscribeDialog("News <News@X.lt>", "m1", "t1", { web: null, mailto: "mailto:u@x.lt?subject=stop", one_click: true }));
    await settle();
    await act(async () => (dialog()!.querySelector("[role=checkbox]") as HTMLElement).click());
    await act(async () => confirmButton().click());
    await settle();
    expect(calls.find((c) => c.cmd === "unsubscribe")?.args).toEqual({ messageId: "m1", how: "post" });
    expect(calls.find((c) => c.cmd === "archive_sender")?.args).toMatchObject({ email: "news@x.lt" });
    expect(isUnsubscribed("news@x.lt")).toBe(true);
    expect(onDone).toHaveBeenCalledWith("news@x.lt", true);
  });
});
