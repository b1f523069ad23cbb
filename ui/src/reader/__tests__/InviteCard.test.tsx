import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { InviteView } from "../../api";
import { toast } from "../../core/toast";
import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { InviteCard } from "../InviteCard";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const now = new Date(2026, 4, 5, 12, 0).getTime();
const hour = 3_600_000;

function invite(over: Partial<InviteView> = {}): InviteView {
  return {
    message_id: "m1",
    uid: "u",
    method: "REQUEST",
    summary: "Planavimas",
    location: "",
    organizer: "ona@x.lt",
    start_ms: now + 24 * hour,
    end_ms: now + 25 * hour,
    all_day: false,
    status: "needsAction",
    gcal_id: "",
    imported: false,
    error: "",
    internal_date: 0,
    reminded: false,
    description: "",
    attendees: ["a@x.lt", "b@x.lt"],
    recurring: false,
    calendar_email: "",
    error_kind: "",
    ...over,
  };
}

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  document.body.innerHTML = "";
  setTransportForTests(null);
  vi.restoreAllMocks();
});

async function mount(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const fake = fakeTransport((call: SentCall) => answers[call.cmd]?.(call.args) ?? null);
  setTransportForTests(fake.transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<InviteCard messageId="m1" now={() => now} />));
  await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
  cleanup = () => act(() => root.unmount());
  return { host, calls: fake.calls, deliver: fake.deliver };
}

const answersOf = (host: HTMLElement) => host.querySelectorAll("[data-answer]");

describe("invitation card", () => {
  test("a cancelled invitation in the calendar shows no answers and no calendar mark", async () => {
    const { host } = await mount({ invite_for: () => invite({ method: "CANCEL", gcal_id: "g1" }) });
    expect(host.textContent).toContain("Susitikimas atšauktas");
    expect(answersOf(host).length).toBe(0);
    expect(host.textContent).not.toContain("Google Calendar");
  });

  test("a meeting that ended shows neither answers nor the error strip", async () => {
    const { host } = await mount({ invite_for: () => invite({ start_ms: now - 3 * hour, end_ms: now - 2 * hour, error: "x", error_kind: "api" }) });
    expect(host.textContent).toContain("Susitikimas jau įvyko");
    expect(answersOf(host).length).toBe(0);
    expect(host.querySelector("[data-invite-error]")).toBeNull();
  });

  test("answering fills the button of the new status; a permission error offers access", async () => {
    const { host, calls } = await mount({
      invite_for: () => invite(),
      respond_invite: (args) => invite({ status: String(args.response), error: "403", error_kind: "permission", calendar_email: "me@x.lt" }),
    });
    expect(answersOf(host).length).toBe(3);
    await act(async () => (host.querySelector('[data-answer="tentative"]') as HTMLElement).click());
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
    expect(calls.find((c) => c.cmd === "respond_invite")?.args).toEqual({ messageId: "m1", response: "tentative" });
    expect(host.querySelector('[data-answer="tentative"]')!.className).toContain("bg-amber-500");
    expect(host.querySelector('[data-answer="accepted"]')!.className).not.toContain("bg-emerald-600");
    expect(host.querySelector('[data-invite-error="permission"]')?.textContent).toContain("(me@x.lt)");
  });

  test("without a calendar account the card offers the answers only and says why once", async () => {
    const missing = "Kalendoriui reikia prijungtos Gmail paskyros";
    const success = vi.spyOn(toast, "success");
    const { host } = await mount({
      invite_for: () => invite({ error: missing, error_kind: "no_account" }),
      respond_invite: (args) => invite({ status: String(args.response), error: missing, error_kind: "no_account" }),
    });
    expect(answersOf(host).length).toBe(3);
    expect(host.querySelector("[data-invite-error]")).toBeNull();
    expect(host.textContent).not.toContain("Bandyti vėl");
    expect(host.textContent).not.toContain("Pridėti į kalendorių");
    expect(host.textContent!.split(missing).length - 1).toBe(1);
    await act(async () => (host.querySelector('[data-answer="accepted"]') as HTMLElement).click());
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
    expect(success).toHaveBeenCalledWith(expect.stringMatching(/^Atsakyta: /), { description: "Organizatoriui pranešta" });
  });

  test("an answer whose calendar update failed warns instead of reporting success", async () => {
    const success = vi.spyOn(toast, "success");
    const warning = vi.spyOn(toast, "warning");
    const { host } = await mount({
      invite_for: () => invite(),
      respond_invite: (args) => invite({ status: String(args.response), error: "Google Calendar klaida (500): x" }),
    });
    await act(async () => (host.querySelector('[data-answer="declined"]') as HTMLElement).click());
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
    expect(success).not.toHaveBeenCalled();
    expect(warning).toHaveBeenCalledWith(expect.stringMatching(/^Atsakyta: /), { description: "Organizatoriui pranešta, bet kalendoriaus atnaujinti nepavyko" });
    expect(host.querySelector("[data-invite-error]")?.textContent).toContain("Bandyti vėl");
  });

  test("reloads when the invitations change", async () => {
    let status = "needsAction";
    const { host, deliver } = await mount({ invite_for: () => invite({ status }) });
    status = "superseded";
    await act(async () => deliver("invites-changed", null));
    await act(async () => void (await new Promise((r) => setTimeout(r, 10))));
    expect(host.textContent).toContain("Yra naujesnė šio kvietimo versija");
  });
});
