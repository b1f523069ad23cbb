import { afterEach, describe, expect, test, vi } from "vitest";

import { translate } from "../../core/i18n";
import { startWorld } from "../../testing/world";
import { buttonNamed, mount, press, unmountAll } from "../../testing/mount";
import { BottomBar } from "../surface";

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

async function bar(scheduleDisabled = false) {
  vi.useFakeTimers({ now: new Date(2026, 5, 17, 14, 40), toFake: ["Date"] });
  startWorld();
  const got = { schedule: [] as number[], followup: [] as number[] };
  await mount(
    <BottomBar
      send={{ armed: false, sending: false, disabled: false, onSend: () => undefined }}
      scheduleDisabled={scheduleDisabled}
      onSchedule={(at) => got.schedule.push(at)}
      followupDays={0}
      onFollowup={(d) => got.followup.push(d)}
      files={[]}
      onFiles={() => undefined}
      onError={() => undefined}
      onImages={() => undefined}
      onEmoji={null}
      grammarButton={null}
      templates={[]}
      onTemplate={() => undefined}
      discardLabel="Išmesti"
      onDiscard={() => undefined}
    />,
  );
  return got;
}

const row = (label: string) => [...document.querySelectorAll("button")].find((b) => [label, translate(label)].some((l) => b.textContent?.startsWith(l)));

describe("the compose bar's send-later and follow-up", () => {
  test.each([
    { pick: "Po 1 val.", at: new Date(2026, 5, 17, 15, 40) },
    { pick: "Šįvakar 18:00", at: new Date(2026, 5, 17, 18, 0) },
    { pick: "OK", at: new Date(2026, 5, 17, 16, 0) },
  ])("send later: $pick", async ({ pick, at }) => {
    const got = await bar();
    await press(buttonNamed(translate("Siųsti vėliau")) ?? buttonNamed("Siųsti vėliau"));
    expect(document.querySelector("[data-schedule-picker]")?.textContent).toMatch(/^(Siųsti…|Send…)/);
    await press(pick === "OK" ? buttonNamed("OK") : row(pick));
    expect(got.schedule).toEqual([at.getTime()]);
    expect(document.querySelector("[data-schedule-picker]")).toBeNull();
  });

  test("send later is disabled with the bar's flag; the follow-up menu sets the days", async () => {
    const got = await bar(true);
    expect((buttonNamed(translate("Siųsti vėliau")) ?? buttonNamed("Siųsti vėliau"))?.hasAttribute("disabled")).toBe(true);
    await press(buttonNamed(translate("Priminti, jei neatsakys")) ?? buttonNamed("Priminti, jei neatsakys"));
    await press(row("Po 3 dienų"));
    expect(got.followup).toEqual([3]);
  });
});
