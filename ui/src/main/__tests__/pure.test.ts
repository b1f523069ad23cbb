import { describe, expect, test } from "vitest";

import type { AccountView, Label, SettingsView } from "../../api";
import { avatarTint } from "../../core/components/SenderAvatar";
import { moveItem } from "../../core/useDragReorder";
import { calendarColorOf, nearestCalendarColor } from "../../core/palettes";
import { badgeNumber, badgeText } from "../badge";
import { fiveMore, formatLeft, minutesOf, pause, resume, startSession, timeLeft, trayLabel } from "../focus/session";
import { clampListWidth } from "../layout";
import { dynamicAllowed, prepareEntries, rankEntries, rankPrepared, scoreOf, type PaletteEntry } from "../palette/rank";
import { aiReadyOf, needsSetup } from "../../mailbox/refresh/controller";
import { parseMailto } from "../../mailbox/refresh/mailto";
import { orderLabels } from "../sidebar/labelOrder";

describe("mailto links", () => {
  test.each([
    ["mailto:a+b@x.lt", { to: "a+b@x.lt", subject: "" }],
    ["mailto:x@y.lt?subject=C++%20kursai", { to: "x@y.lt", subject: "C++ kursai" }],
    ["mailto:a@x.lt?to=b@y.lt&cc=c@z.lt&subject=Sveiki", { to: "a@x.lt, b@y.lt", cc: "c@z.lt", subject: "Sveiki" }],
    ["MAILTO:Jonas%20%3Cj@x.lt%3E", { to: "Jonas <j@x.lt>" }],
    ["mailto:?to=b@y.lt&body=eilut%C4%97%0D%0Akita", { to: "b@y.lt", body: "eilutė\nkita" }],
  ])("%s", (link, expected) => {
    expect(parseMailto(link)).toMatchObject(expected);
  });

  test.each(["mailto:%E0%A4%A", "https://x.lt", "mailto:a@x.lt?subject=%zz"])("%s does not parse", (link) => {
    expect(parseMailto(link)).toBeNull();
  });
});

describe("focus sessions", () => {
  test.each([
    [0, 1],
    [999, 600],
    [25, 25],
  ])("a typed length of %i starts %i minutes", (typed, minutes) => {
    expect(minutesOf(typed)).toBe(minutes);
    expect(startSession(typed, 0).dur).toBe(minutes * 60_000);
  });

  test.each([
    [61_000, "1:01"],
    [60_500, "1:01"],
    [90 * 60_000, "1:30:00"],
    [3_600_000, "1:00:00"],
    [0, "0:00"],
  ])("%i ms left shows %s", (ms, text) => expect(formatLeft(ms)).toBe(text));

  test("pause keeps the time left, resume continues from it, five more restarts the ring", () => {
    const paused = pause(startSession(2, 0), 59_000);
    expect(timeLeft(paused, 999_999)).toBe(61_000);
    expect(trayLabel(paused, 999_999)).toBe("❚❚ 1:01");
    const running = resume(paused, 200_000);
    expect(timeLeft(running, 200_000)).toBe(61_000);
    expect(trayLabel(running, 200_500)).toBe("◷ 1:01");
    const more = fiveMore(running, 400_000);
    expect(more.dur).toBe(300_000);
    expect(timeLeft(more, 400_000)).toBe(300_000);
  });
});

describe("badge", () => {
  const accounts = [
    { id: "main", kind: "gmail" as const, microsoft: false, email: "a@x.lt", name: "", unified: true, color: "" },
    { id: "2", kind: "imap" as const, microsoft: false, email: "b@x.lt", name: "", unified: false, color: "" },
    { id: "3", kind: "imap" as const, microsoft: false, email: "c@x.lt", name: "", unified: true, color: "" },
  ];
  const base = { unifiedPref: false, accounts, active: "main", inboxUnread: 4, accountUnread: { main: 9, "2": 5, "3": 7 } };
  test.each<[string, typeof base, { dockBadge: boolean; dockBadgeAll: boolean }, number]>([
    ["inbox only", base, { dockBadge: true, dockBadgeAll: false }, 4],
    ["off", base, { dockBadge: false, dockBadgeAll: true }, 0],
    ["all accounts, the active one by its inbox", base, { dockBadge: true, dockBadgeAll: true }, 4 + 5 + 7],
    ["unified view plus the accounts outside it", { ...base, unifiedPref: true }, { dockBadge: true, dockBadgeAll: true }, 4 + 5],
    ["unified view alone", { ...base, unifiedPref: true }, { dockBadge: true, dockBadgeAll: false }, 4],
  ])("%s", (_, s, prefs, n) => expect(badgeNumber(s, prefs)).toBe(n));

  test.each([
    [7, "7"],
    [99, "99"],
    [120, "99+"],
  ])("%i shows %s", (n, text) => expect(badgeText(n)).toBe(text));
});

describe("palette ranking", () => {
  const e = (id: string, label: string, group = "Kurti", extra: Partial<PaletteEntry> = {}): PaletteEntry => ({ id, group, label, run: () => undefined, ...extra });
  const t = (x: string) => x;
  const entries = [
    e("inside", "Persinchronizuoti viską", "Eiti į"),
    e("word", "Greitai sinchronizuoti", "Eiti į"),
    e("c-sync", "Sinchronizuoti"),
    e("s-snippets", "Šablonai", "Nustatymai"),
    e("si-x", "Šablonai", "Nustatymai", { id: "si-snippets:Šablonai", onlySearch: true }),
  ];

  test("a label prefix ranks 0, a word start 1, inside a word 2; groups by their best", () => {
    expect(scoreOf("Sinchronizuoti", "sinch")).toBe(0);
    expect(scoreOf("Greitai sinchronizuoti", "sinch")).toBe(1);
    expect(scoreOf("Žymos („sinch“)", "sinch")).toBe(1);
    expect(scoreOf("Persinchronizuoti", "sinch")).toBe(2);
    const groups = rankEntries(entries, "sinch", t);
    expect(groups.map((g) => g.group)).toEqual(["Kurti", "Eiti į"]);
    expect(groups[1].entries.map((x) => x.id)).toEqual(["word", "inside"]);
  });

  test("diacritics do not matter", () => {
    expect(rankEntries(entries, "sablonai", t).flatMap((g) => g.entries.map((x) => x.id))).toEqual(["s-snippets", "si-snippets:Šablonai"]);
  });

  test("an empty query lists sections but no search-only rows; one letter allows no dynamic entries", () => {
    const ids = rankEntries(entries, "", t).flatMap((g) => g.entries.map((x) => x.id));
    expect(ids).toContain("s-snippets");
    expect(ids).not.toContain("si-snippets:Šablonai");
    expect(dynamicAllowed("s")).toBe(false);
    expect(dynamicAllowed(" š ")).toBe(false);
    expect(dynamicAllowed("sa")).toBe(true);
  });

  test("ranking over folded-once haystacks gives the literal ranking's groups", () => {
    const words = ["Šablonai", "sinchronizuoti", "(Persiųsti)", "„Žymos“", "Greitai", "naujas-laiškas", "ÄÖÜ", "Kontaktas", "example.org"];
    const groups = ["Kurti", "Eiti į", "Nustatymai", "Laiškai", "Rašyti"];
    const pick = (i: number, n: number) => words[(i * 7 + n * 3) % words.length];
    const many = Array.from({ length: 400 }, (_, i) =>
      e(`x${i}`, `${pick(i, 0)} ${i % 5 === 0 ? pick(i, 1) : ""} ${i}`, groups[(i * 13) % groups.length], {
        raw: i % 3 === 0,
        sub: i % 4 === 0 ? pick(i, 2) : undefined,
        words: i % 6 === 0 ? `${pick(i, 3)} settings` : undefined,
        onlySearch: i % 9 === 0,
      }),
    );
    const german = (x: string) => (x === "Kurti" ? "Erstellen" : x.replace("Šablonai", "Vorlagen"));
    const ids = (ranked: ReturnType<typeof rankEntries>) => ranked.map((g) => [g.group, g.entries.map((x) => x.id)]);
    for (const tr of [t, german]) {
      const prepared = prepareEntries(many, tr);
      for (const q of ["", "  ", "s", "si", "sinch", "sablonai", "vorlagen", "erst", "ž", "(", "-", "aou", "kontaktas 1", "1 2", "example settings", "zzz"])
        expect(ids(rankPrepared(prepared, q)), `${q} / ${tr === t ? "lt" : "de"}`).toEqual(ids(rankEntries(many, q, tr)));
    }
  });

  test("at most 8 per group with tokens, 50 without", () => {
    const many = Array.from({ length: 60 }, (_, i) => e(`x${i}`, `Aplankas ${i}`, "Eiti į"));
    expect(rankEntries(many, "aplankas", t)[0].entries).toHaveLength(8);
    expect(rankEntries(many, "", t)[0].entries).toHaveLength(50);
  });
});

describe("small rules", () => {
  const settings = (patch: Partial<SettingsView>) =>
    ({ google_client_id: "id", builtin_google: false, ai_provider: "openai", has_anthropic_key: false, has_openai_key: false, has_gemini_key: false, custom_base_url: "", ...patch }) as SettingsView;

  test.each<[string, SettingsView | null, { claude: boolean; codex: boolean }, boolean]>([
    ["no settings yet", null, { claude: true, codex: true }, true],
    ["openai with a key", settings({ has_openai_key: true }), { claude: true, codex: true }, true],
    ["openai without", settings({}), { claude: true, codex: true }, false],
    ["api", settings({ ai_provider: "api", has_anthropic_key: true }), { claude: true, codex: true }, true],
    ["gemini without", settings({ ai_provider: "gemini" }), { claude: true, codex: true }, false],
    ["custom with an address", settings({ ai_provider: "custom", custom_base_url: "http://127.0.0.1:1" }), { claude: true, codex: true }, true],
    ["claude_code failed", settings({ ai_provider: "claude_code" }), { claude: false, codex: true }, false],
    ["codex answered", settings({ ai_provider: "codex" }), { claude: false, codex: true }, true],
  ])("AI ready: %s", (_, s, cli, ready) => expect(aiReadyOf(s, cli)).toBe(ready));

  const mailbox = (kind: AccountView["kind"], microsoft = false): AccountView => ({ id: "1", kind, microsoft, email: "a@x.lt", name: "", unified: true, color: "" });
  test.each<[string, Partial<SettingsView>, AccountView[], boolean]>([
    ["set up", { has_openai_key: true }, [], false],
    ["no Google client and no mailbox", { google_client_id: "", has_openai_key: true }, [], true],
    ["a built-in Google client", { google_client_id: "", builtin_google: true, has_openai_key: true }, [], false],
    ["no usable provider", {}, [], true],
    ["a command-line provider", { ai_provider: "claude_code" }, [], false],
    ["no Google client but an IMAP mailbox", { google_client_id: "", has_openai_key: true }, [mailbox("imap")], false],
    ["no Google client but a Microsoft mailbox", { google_client_id: "", has_openai_key: true }, [mailbox("imap", true)], false],
    ["no Google client and only a Gmail account", { google_client_id: "", has_openai_key: true }, [mailbox("gmail")], true],
    ["an IMAP mailbox without a usable provider", { google_client_id: "" }, [mailbox("imap")], true],
  ])("the settings page opens at start: %s", (_, patch, accounts, opens) => expect(needsSetup(settings(patch), accounts)).toBe(opens));

  test.each([
    [100, 1400, 232, 280],
    [500, 1400, 232, 500],
    [900, 1400, 232, 748],
    [900, 800, 232, 320],
    [333.6, 1400, 60, 334],
  ])("list width %f in a %i window with a %i sidebar → %i", (px, w, side, out) => expect(clampListWidth(px, w, side)).toBe(out));

  test("label order: listed first, unknown labels last in their own order, colours from the preference", () => {
    const labels: Label[] = [
      { id: "a", name: "A", color: "#111111" },
      { id: "b", name: "B" },
      { id: "c", name: "C" },
      { id: "d", name: "D" },
    ];
    const out = orderLabels(labels, ["c", "gone", "a"], { b: "#4a86e8" });
    expect(out.map((l) => l.id)).toEqual(["c", "a", "b", "d"]);
    expect(out.find((l) => l.id === "b")?.color).toBe("#4a86e8");
    expect(out.find((l) => l.id === "a")?.color).toBe("#111111");
  });

  test("avatar tint is stable and survives 32-bit overflow", () => {
    const long = `${"z".repeat(200)}@example.org`;
    expect(avatarTint("Ona <ona@x.lt>")).toBe(avatarTint("ona@x.lt"));
    expect(avatarTint(long)).toBe(avatarTint(long));
    expect(avatarTint(long)).toBeGreaterThanOrEqual(0);
    expect(avatarTint(long)).toBeLessThan(8);
    // h for "aaaaaaa" passes 2^31: the signed wrap must stay an index.
    expect(Number.isInteger(avatarTint("aaaaaaaaaaaaaa"))).toBe(true);
  });

  test.each([
    ["#4a86e8", "1"],
    ["#fb4c2f", "6"],
    ["#0b8043", "10"],
    ["5", "5"],
  ])("nearest colour id of %s is %s", (color, id) => expect(nearestCalendarColor(color)).toBe(id));

  test("colour ids as colours", () => {
    expect(calendarColorOf("11")).toBe("#d50000");
    expect(calendarColorOf("#123456")).toBe("#123456");
    expect(calendarColorOf("99")).toBe("#7c3aed");
    expect(calendarColorOf("")).toBe("#7c3aed");
  });
});

describe("drag reorder", () => {
  const ids = ["a", "b", "c", "d"];
  test.each([
    ["a", "c", ["b", "c", "a", "d"]],
    ["d", "a", ["d", "a", "b", "c"]],
    ["b", "b", ids],
    ["b", "gone", ids],
  ])("%s onto %s", (id, target, out) => expect(moveItem(ids, id, target, (x) => x)).toEqual(out));
});
