// The settings page over a fake core: autosave, quiet secrets, leaving after a failure, deleting everything.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { TooltipProvider } from "../../core/components";
import { PrefsProvider } from "../../core/prefs";
import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { settingsView } from "../../testing/settingsView";
import SettingsPage from "../SettingsPage";
import type { SettingsHost } from "../context";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settings = settingsView({ google_client_id: "", builtin_ms: true, model: "gpt-5-mini", account_email: "ona@example.org", auto_categorize: true });

let unmount: (() => void) | null = null;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  unmount?.();
  unmount = null;
  setTransportForTests(null);
  vi.useRealTimers();
  document.body.innerHTML = "";
  localStorage.clear();
});

async function open(answer: (c: SentCall) => unknown, host: Partial<SettingsHost> = {}) {
  const fake = fakeTransport((c) => {
    if (c.cmd === "storage_info") return { app_bytes: 0, data_bytes: 0, accounts: [], secrets: "file" };
    if (c.cmd === "get_autostart") return false;
    if (c.cmd === "data_dir") return "/tmp/x";
    return answer(c);
  });
  setTransportForTests(fake.transport);
  const onClose = vi.fn();
  const el = document.createElement("div");
  document.body.append(el);
  const root = createRoot(el);
  await act(async () => {
    root.render(
      <PrefsProvider store={{ getPrefs: () => Promise.resolve({}), savePrefs: () => Promise.resolve(null) }}>
        <TooltipProvider>
          <SettingsPage settings={settings} onClose={onClose} initialSection="account" accounts={[]} {...host} />
        </TooltipProvider>
      </PrefsProvider>,
    );
  });
  unmount = () => act(() => root.unmount());
  const saves = () => fake.calls.filter((c) => c.cmd === "save_settings");
  return { el, onClose, saves, calls: fake.calls };
}

// React listens for the native events; the value goes through its own setter.
function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

describe("settings page", () => {
  test("typing a client id saves once, 900 ms after the last key", async () => {
    const { el, saves } = await open(() => null);
    const field = el.querySelector<HTMLInputElement>("[data-google-client-id]")!;
    for (const text of ["a", "ab", "abc"]) {
      await act(async () => type(field, text));
      await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    }
    expect(saves()).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(400)));
    expect(saves()).toHaveLength(1);
    expect((saves()[0].args.input as { google_client_id: string }).google_client_id).toBe("abc");
  });

  test("a secret saves when left, is emptied afterwards, and an empty one goes as null", async () => {
    const onSaved = vi.fn(async () => undefined);
    const { el, saves } = await open(() => null, { onSaved });
    const secret = el.querySelector<HTMLInputElement>("[data-google-client-secret]")!;
    await act(async () => type(secret, "GOCSPX-1"));
    await act(async () => secret.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    expect(saves()).toHaveLength(1);
    expect(saves()[0].args.input).toMatchObject({ google_client_secret: "GOCSPX-1", openai_key: null });
    expect(secret.value).toBe("");
    expect(onSaved).toHaveBeenCalledTimes(1);
    await act(async () => secret.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(saves()).toHaveLength(1);
  });

  test("a secret typed while a save is on its way stays in the field and goes with the next save", async () => {
    let release = () => {};
    const { el, saves } = await open((c) => {
      if (c.cmd === "save_settings" && saves().length === 1) return new Promise<null>((r) => (release = () => r(null)));
      return null;
    });
    await act(async () => type(el.querySelector<HTMLInputElement>("[data-google-client-id]")!, "id"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect(saves()).toHaveLength(1);
    const secret = el.querySelector<HTMLInputElement>("[data-google-client-secret]")!;
    await act(async () => type(secret, "GOCSPX-2"));
    await act(async () => release());
    await settle();
    expect(secret.value).toBe("GOCSPX-2");
    await act(async () => secret.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    expect(saves()[saves().length - 1].args.input).toMatchObject({ google_client_secret: "GOCSPX-2" });
  });

  test("after a failed save, leaving tries once more and closes even when that fails", async () => {
    const { el, saves, onClose } = await open((c) => {
      if (c.cmd === "save_settings") throw new Error("Diskas pilnas");
      return null;
    });
    await act(async () => type(el.querySelector<HTMLInputElement>("[data-google-client-id]")!, "x"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect(el.querySelector("[data-save-error]")?.textContent).toContain("Diskas pilnas");
    expect(el.textContent).toContain("Bandyti vėl");
    const back = [...el.querySelectorAll("button")].find((b) => b.textContent?.includes("Atgal į paštą"))!;
    await act(async () => back.click());
    await settle();
    expect(saves()).toHaveLength(2);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("a failed delete-all puts local storage back as it was", async () => {
    localStorage.setItem("draft:new", '{"to":"ona@example.org"}');
    localStorage.setItem("ui-lang", "lt");
    const { el } = await open((c) => {
      if (c.cmd === "delete_all_data") throw new Error("Nepavyko");
      return null;
    });
    const button = el.querySelector<HTMLButtonElement>("[data-delete-all]")!;
    await act(async () => button.click());
    expect(button.textContent).toContain("Tikrai ištrinti viską?");
    await act(async () => button.click());
    await settle();
    expect(localStorage.getItem("draft:new")).toBe('{"to":"ona@example.org"}');
    expect(localStorage.getItem("ui-lang")).toBe("lt");
    expect(button.disabled).toBe(false);
  });

  test("a rule value typed just before the page closes is saved, once", async () => {
    const rule = { id: "r1", field: "from", value: "ona", action: "label", target: "L1" };
    const { el, calls } = await open((c) => (c.cmd === "rules_get" ? [rule] : ["labels", "list_projects", "blocked_senders"].includes(c.cmd) ? [] : null), { initialSection: "sorting" });
    await settle();
    const field = el.querySelector<HTMLInputElement>("[data-rule-value]")!;
    await act(async () => type(field, "ona@x.lt"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    unmount?.();
    unmount = null;
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    const saved = calls.filter((c) => c.cmd === "rules_save");
    expect(saved).toHaveLength(1);
    expect(JSON.stringify(saved[0].args)).toContain("ona@x.lt");
  });

  test("a failed automatic sorting is told once, under its setting", async () => {
    localStorage.setItem("bq-sorting-failed", "AI klaida (500)");
    const answer = (c: SentCall) => (["rules_get", "labels", "list_projects", "blocked_senders"].includes(c.cmd) ? [] : null);
    const first = await open(answer, { initialSection: "sorting" });
    await settle();
    expect(first.el.querySelector("[data-sorting-failure]")?.textContent).toContain("AI klaida (500)");
    expect(localStorage.getItem("bq-sorting-failed")).toBeNull();
    unmount?.();
    const again = await open(answer, { initialSection: "sorting" });
    await settle();
    expect(again.el.querySelector("[data-sorting-failure]")).toBeNull();
  });

  test("an unknown section opens Bendrieji", async () => {
    const { el } = await open(() => null, { initialSection: "nope" });
    expect(el.querySelector("[data-view=settings]")?.getAttribute("data-section")).toBe("general");
  });
});
