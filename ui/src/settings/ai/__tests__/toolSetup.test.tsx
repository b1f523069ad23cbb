// Both AI tool set-ups over a fake core: install then sign in, an install failure shown, sign-in read again on focus.
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test } from "vitest";

import { TooltipProvider } from "../../../core/components";
import { setTransportForTests } from "../../../platform";
import { fakeTransport, type SentCall } from "../../../testing/fakeTransport";
import { ClaudeCodeSetup } from "../ClaudeCodeSetup";
import { CodexSetup } from "../CodexSetup";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  setTransportForTests(null);
  document.body.innerHTML = "";
});

async function render(node: ReactElement, answer: (c: SentCall) => unknown) {
  const fake = fakeTransport(answer);
  setTransportForTests(fake.transport);
  const el = document.createElement("div");
  document.body.append(el);
  const root = createRoot(el);
  await act(async () => root.render(<TooltipProvider>{node}</TooltipProvider>));
  unmount = () => act(() => root.unmount());
  return { el, calls: fake.calls, deliver: fake.deliver };
}

const button = (el: HTMLElement, text: string) => [...el.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe.each([
  { tool: "Codex", node: () => <CodexSetup />, status: "codex_status", install: "install_codex", login: "codex_login", auth: "codex_auth_status" },
  { tool: "Claude Code", node: () => <ClaudeCodeSetup />, status: "claude_code_status", install: "install_claude_code", login: "claude_login", auth: "claude_auth_status" },
])("$tool set-up", ({ tool, node, status, install, login, auth }) => {
  test("a missing tool is installed, then the sign-in starts and the state is read", async () => {
    let installed = false;
    const { el, calls } = await render(node(), (c) => {
      if (c.cmd === status) return installed;
      if (c.cmd === install) installed = true;
      if (c.cmd === auth) return { logged_in: false, method: "" };
      return null;
    });
    await settle();
    await act(async () => button(el, `Įdiegti ${tool}`)!.click());
    await settle();
    const order = calls.map((c) => c.cmd);
    expect(order.indexOf(install)).toBeGreaterThan(-1);
    expect(order.indexOf(login)).toBeGreaterThan(order.indexOf(install));
    expect(order).toContain(auth);
    expect(el.querySelector("[data-setup-step='1']")!.getAttribute("data-tone")).toBe("done");
  });

  test("a failed install shows its error and starts no sign-in", async () => {
    const { el, calls } = await render(node(), (c) => {
      if (c.cmd === status) return false;
      if (c.cmd === install) throw new Error("npm nerastas");
      return null;
    });
    await settle();
    await act(async () => button(el, `Įdiegti ${tool}`)!.click());
    await settle();
    expect(el.querySelector("[data-setup-error]")?.textContent).toContain("npm nerastas");
    expect(calls.some((c) => c.cmd === login)).toBe(false);
    expect(button(el, `Įdiegti ${tool}`)).toBeDefined();
  });

  test("an installed tool reads its sign-in again when the window regains focus", async () => {
    const { calls, deliver } = await render(node(), (c) => (c.cmd === status ? true : c.cmd === auth ? { logged_in: true, method: "" } : null));
    await settle();
    const reads = () => calls.filter((c) => c.cmd === auth).length;
    expect(reads()).toBe(1);
    await act(async () => deliver("window-focus", null));
    await settle();
    expect(reads()).toBe(2);
  });
});
