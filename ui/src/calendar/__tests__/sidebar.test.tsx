import { afterEach, describe, expect, test } from "vitest";

import { translate } from "../../core/i18n";
import { startWorld } from "../../testing/world";
import { PageStoreProvider } from "../../mailbox/page";
import { mount as mountNode, unmountAll } from "../../testing/mount";
import { CalendarSidebar } from "../CalendarSidebar";
import { viewTitle } from "../range";

afterEach(unmountAll);

async function mount(collapsed: boolean, phone: boolean) {
  const w = startWorld();
  const asked: { menu: unknown[]; bar: boolean[] } = { menu: [], bar: [] };
  await mountNode(
    <PageStoreProvider page={w.page}>
      <CalendarSidebar
        chrome={{
          accountMenu: (p) => (asked.menu.push(p), <button type="button">menu</button>),
          bottomBar: (c) => (asked.bar.push(c), <div data-bar />),
        }}
        phone={phone}
        address="me@x.lt"
        anchor={new Date(2026, 5, 17)}
        view="week"
        today={[]}
        colorOf={() => "#7c3aed"}
        onPick={() => undefined}
        onNew={() => undefined}
        onOpen={() => undefined}
        collapsed={collapsed && !phone}
      />
    </PageStoreProvider>,
  );
  return asked;
}

describe("the calendar sidebar's borrowed pieces", () => {
  test.each([
    { name: "desktop", collapsed: false, phone: false, menu: { collapsed: false, word: "Kalendorius", line: "me@x.lt" }, rail: false, wideNew: true },
    { name: "collapsed rail", collapsed: true, phone: false, menu: { collapsed: true }, rail: true, wideNew: false },
    { name: "phone drawer, even when collapsed", collapsed: true, phone: true, menu: { collapsed: false, word: "Brindlet", line: "me@x.lt" }, rail: false, wideNew: false },
  ])("$name", async ({ collapsed, phone, menu, rail, wideNew }) => {
    const asked = await mount(collapsed, phone);
    expect(asked.menu.at(-1)).toEqual(menu);
    expect(asked.bar.at(-1)).toBe(rail);
    expect(document.querySelector("[data-calendar-rail]") !== null).toBe(rail);
    expect(document.querySelectorAll("[data-bar]").length).toBe(1);
    const labelled = [...document.querySelectorAll("button")].filter((b) => b.textContent?.includes(translate("Naujas įvykis")));
    expect(labelled.length).toBe(wideNew ? 1 : 0);
  });
});

describe("the mini month's heading", () => {
  test("reads as the month view's title, without upper-casing each word", async () => {
    await mount(false, false);
    const heading = document.querySelector("[data-mini-title]");
    expect(heading?.className).not.toMatch(/capitalize/);
    expect(heading?.textContent).toBe(viewTitle("month", new Date(2026, 5, 1)));
  });
});
