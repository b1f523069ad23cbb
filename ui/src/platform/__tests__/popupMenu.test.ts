import { afterEach, describe, expect, test } from "vitest";

import { fakeTransport } from "../../testing/fakeTransport";
import { popupMenu, setTransportForTests } from "..";

afterEach(() => setTransportForTests(null));

describe("popupMenu", () => {
  test("a host with native menus gets plugin:menu|popup in the shape its reader takes, whole pixels", async () => {
    const fake = fakeTransport(() => "7");
    setTransportForTests(fake.transport);
    const chosen = await popupMenu([{ id: "7", text: "5 min. prieš pradžią" }], { x: 10.6, y: 40.2 });
    expect(chosen).toBe("7");
    expect(fake.calls).toEqual([{ cmd: "plugin:menu|popup", args: { items: [{ id: "7", text: "5 min. prieš pradžią" }], x: 11, y: 40 } }]);
  });

  test("a host that shows menus itself is asked directly", async () => {
    const fake = fakeTransport();
    const asked: unknown[] = [];
    setTransportForTests({ ...fake.transport, popupMenu: async (entries, at) => (asked.push([entries, at]), null) });
    expect(await popupMenu([{ id: "a", text: "A" }], { x: 1, y: 2 })).toBeNull();
    expect(asked).toEqual([[[{ id: "a", text: "A" }], { x: 1, y: 2 }]]);
    expect(fake.calls).toEqual([]);
  });
});
