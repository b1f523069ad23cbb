import { afterEach, describe, expect, test, vi } from "vitest";

import { fakeTransport } from "../../testing/fakeTransport";
import { listen, setTransportForTests } from "..";

afterEach(() => {
  vi.useRealTimers();
  setTransportForTests(null);
});

describe("listen", () => {
  test("a handler that throws keeps no later one from the event and is still reported", async () => {
    vi.useFakeTimers();
    const fake = fakeTransport();
    setTransportForTests(fake.transport);
    const heard: unknown[] = [];
    await listen("window-focus", () => {
      throw new Error("sugedo");
    });
    await listen("window-focus", (record) => heard.push(record.payload));
    fake.deliver("window-focus", null);
    expect(heard).toEqual([null]);
    expect(() => vi.runAllTimers()).toThrow("sugedo");
  });
});
