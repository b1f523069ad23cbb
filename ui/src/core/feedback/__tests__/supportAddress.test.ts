import { afterEach, describe, expect, test, vi } from "vitest";

import { fakeTransport } from "../../../testing/fakeTransport";

// The address is read when the module loads, so each build setting gets fresh modules.
async function feedbackBuiltWith(address: string) {
  vi.stubEnv("VITE_SUPPORT_ADDRESS", address);
  vi.resetModules();
  const host = fakeTransport();
  (await import("../../../platform")).setTransportForTests(host.transport);
  const { feedbackAvailable, sendFeedback } = await import("../sendFeedback");
  (await import("../feedbackState")).updateFeedback({ text: "It hangs" });
  return { host, feedbackAvailable, sent: await sendFeedback("idea") };
}

describe("the support address", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  test("unset: the feedback actions are hidden and nothing is mailed", async () => {
    const { host, feedbackAvailable, sent } = await feedbackBuiltWith("");
    expect(feedbackAvailable).toBe(false);
    expect(sent).toBe(false);
    expect(host.calls.map((c) => c.cmd)).not.toContain("send_email");
  });

  test("set: the report goes to it", async () => {
    const { host, feedbackAvailable, sent } = await feedbackBuiltWith("help@example.test");
    expect(feedbackAvailable).toBe(true);
    expect(sent).toBe(true);
    const mail = host.calls.find((c) => c.cmd === "send_email");
    expect((mail?.args.input as { to: string }).to).toBe("help@example.test");
  });
});
