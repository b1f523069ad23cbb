import { beforeEach, describe, expect, test } from "vitest";

import type { MailHit } from "../../api";
import { historyKey, historyOf, readHistory, saveConversation, type Conversation } from "../askHistory";
import { askStore } from "../askStore";
import { splitCitations, suggestions } from "../citations";

const hit = (n: number): MailHit => ({ n, account_id: "main", account_email: "me@x.lt", thread_id: `t${n}`, subject: `S${n}`, from: "Ona <ona@x.lt>", date_ms: n });

beforeEach(() => {
  localStorage.clear();
  askStore.reset();
});

describe("citations and suggestions", () => {
  test("sources 3 and 7 become 1 and 2; an unknown number vanishes", () => {
    const pieces = splitCitations("Kaina 100 [3], terminas [7] ir [9].", [hit(3), hit(7)]);
    expect(pieces.map((p) => ("text" in p ? p.text : p.place))).toEqual(["Kaina 100 ", 1, ", terminas ", 2, " ir ", "."]);
  });

  test.each([
    [[], 3],
    [["Alfa"], 4],
    [["Alfa", "Beta", "Gama"], 4],
  ])("folders %o give %i suggestions", (names, count) => {
    const list = suggestions(names);
    expect(list).toHaveLength(count);
    if (names.length > 0) expect(list[0]).toContain(`„${names[0]}“`);
  });
});

describe("history", () => {
  const conv = (id: string, turns = 1): Conversation => ({ id, at: Number(id), turns: Array.from({ length: turns }, (_, i) => ({ q: `q${i}`, a: "a" })) });

  test("the 51st conversation pushes out the oldest; the same turn count changes in place", () => {
    let list: Conversation[] = [];
    for (let i = 1; i <= 51; i++) list = saveConversation(list, String(i), conv(String(i)).turns, i);
    expect(list).toHaveLength(50);
    expect(list[0].id).toBe("51");
    expect(list.at(-1)!.id).toBe("2");
    const inPlace = saveConversation(list, "20", [{ q: "kitas", a: "b" }], 99);
    expect(inPlace.findIndex((c) => c.id === "20")).toBe(list.findIndex((c) => c.id === "20"));
    const moved = saveConversation(list, "20", conv("20", 2).turns, 99);
    expect(moved[0]).toMatchObject({ id: "20", at: 99 });
    expect(moved.filter((c) => c.id === "20")).toHaveLength(1);
  });

  test("a failed turn is kept but never sent as history; a stored non-list reads as empty", async () => {
    expect(historyOf([{ q: "a", a: "x" }, { q: "b", error: "klaida" }])).toEqual([{ q: "a", a: "x" }]);
    localStorage.setItem(historyKey, '{"not":"a list"}');
    expect(readHistory()).toEqual([]);
  });

  test("re-asking an opened old conversation moves it to the front with its id", async () => {
    const sent: unknown[] = [];
    const api = { askMail: async (q: string, history: unknown) => (sent.push(history), { answer: `ats ${q}`, sources: [], searched: 0 }) };
    await askStore.ask(api, "pirmas", () => 1000);
    askStore.startNew();
    await askStore.ask(api, "antras", () => 2000);
    expect(askStore.get().history.map((c) => c.id)).toEqual(["2000", "1000"]);
    askStore.open(askStore.get().history[1]);
    await askStore.ask(api, "vėl", () => 3000);
    expect(askStore.get().history.map((c) => c.id)).toEqual(["1000", "2000"]);
    expect(sent.at(-1)).toEqual([{ q: "pirmas", a: "ats pirmas" }]);
    expect(JSON.parse(localStorage.getItem(historyKey)!)[0].turns).toHaveLength(2);
  });
});
