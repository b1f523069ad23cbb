import { describe, expect, test } from "vitest";

import { addPage, chipsFromForm, describeOperator, emptyForm, folderQuery, formFromChips, remoteDelay, visibleRows } from "../searchQuery";
import { highlightPattern, searchTerms } from "../../body/search";
import { threadRow } from "../../testing/world";
import { createTranslator } from "../../core/i18n/translator";
import { searchPlaceholder } from "../SearchArea";

const labels = [{ id: "L1", name: "Projektai / 2026" }];
const projects = [{ id: 4, name: "Klientai/VIP" }];
const scope = (folder: string, patch = {}) => ({ folder, everywhere: false, imap: false, labels, projects, ...patch });

describe("the folder limit of a remote search", () => {
  test.each([
    ["inbox", {}, ""],
    ["cat:people", {}, ""],
    ["all", {}, ""],
    ["starred", { everywhere: true }, ""],
    ["unread", {}, "is:unread"],
    ["sent", {}, "in:sent"],
    ["label:L1", {}, "label:projektai-2026"],
    ["project:4", {}, "label:folders-klientai-vip"],
    ["label:gone", {}, null],
    ["snoozed", {}, null],
    ["scheduled", {}, null],
    ["inbox", { imap: true }, null],
    ["label:L1", { imap: true }, null],
  ])("%s %o gives %s", (folder, patch, expected) => {
    expect(folderQuery(scope(folder, patch))).toBe(expected);
  });

  test.each([
    ["a", null],
    ["ab", 900],
    ["abc", 400],
    ["ąč", 900],
  ])("a query of %s waits %s ms", (local, delay) => {
    expect(remoteDelay(local)).toBe(delay);
  });
});

describe("the advanced form and its chips", () => {
  test("a date-limited search reopens as any time, its date chips kept through the next apply", () => {
    const chips = chipsFromForm({ ...emptyForm(), period: "7d", date: "2026-03-10", from: "Ona Onaitė" }).chips;
    expect(chips).toEqual(["from:(Ona Onaitė)", "after:2026/03/03", "before:2026/03/18"]);
    const form = formFromChips(chips, "", false, true);
    expect(form).toMatchObject({ period: "", from: "Ona Onaitė", kept: ["after:2026/03/03", "before:2026/03/18"] });
    expect(chipsFromForm({ ...form, unread: true }).chips).toEqual(["from:(Ona Onaitė)", "is:unread", "after:2026/03/03", "before:2026/03/18"]);
  });

  test.each([
    [{ size: "1,5", unit: "M" as const }, ["larger:1.5M"]],
    [{ size: "2.25", sizeOp: "smaller" as const, unit: "K" as const }, ["smaller:2.3K"]],
    [{ size: "0" }, []],
    [{ without: "-spam  reklama" }, ["-spam", "-reklama"]],
    [{ period: "1m" }, ["newer_than:1m"]],
    [{ subject: " [Sąskaita] nr 5 " }, ["subject:(Sąskaita nr 5)"]],
    [{ where: "in:sent" as const, attachment: true }, ["in:sent", "has:attachment"]],
  ])("%o builds %o", (patch, chips) => {
    expect(chipsFromForm({ ...emptyForm(), ...patch }).chips).toEqual(chips);
  });

  test("the where choice sets the everywhere flag, and a folder that cannot be limited shows all", () => {
    expect(chipsFromForm(emptyForm()).everywhere).toBe(false);
    expect(chipsFromForm({ ...emptyForm(), where: "all" }).everywhere).toBe(true);
    expect(formFromChips([], "", false, false).where).toBe("all");
    expect(formFromChips(["larger:10m", "-x", "in:trash"], "", false, true)).toMatchObject({ size: "10", unit: "M", without: "x", where: "in:trash" });
  });

  test.each([
    ["is:unread", "Neperskaityti"],
    ["-spam", "Be: spam"],
    ["from:(Ona Onaitė)", "Nuo: Ona Onaitė"],
    ["subject:\"labas\"", "Tema: labas"],
    ["larger:1.5M", "> 1.5MB"],
    ["after:2026/03/03", "Nuo 2026/03/03"],
    ["newer_than:3d", "Per 3 dienos"],
    ["newer_than:7d", "Paskutinė savaitė"],
    ["label:x", "label:x"],
  ])("%s reads %s", (op, text) => {
    expect(describeOperator(op)).toBe(text);
  });
});

describe("rows and marks", () => {
  const local = [threadRow("a", 30), threadRow("b", 10)];
  const remote = [threadRow("b", 10), threadRow("c", 5), threadRow("d", 40)];
  test("local rows first, then the remote ones not among them, newest first; chips show remote rows only", () => {
    expect(visibleRows(local, null, false).map((r) => r.thread_id)).toEqual(["a", "b"]);
    expect(visibleRows(local, remote, false).map((r) => r.thread_id)).toEqual(["a", "b", "d", "c"]);
    expect(visibleRows(local, remote, true).map((r) => r.thread_id)).toEqual(["b", "c", "d"]);
    expect(addPage([threadRow("c", 5)], [threadRow("c", 5), threadRow("e", 50)]).map((r) => r.thread_id)).toEqual(["e", "c"]);
  });

  test("terms drop operators and one letter; marks match with and without Lithuanian letters", () => {
    expect(searchTerms('sala "Ona Onaitė" from:x -spam a')).toEqual(["sala", "Ona Onaitė"]);
    const pattern = highlightPattern(searchTerms("sala"))!;
    expect("Šalą ir sala".match(pattern)).toEqual(["Šalą", "sala"]);
    expect(highlightPattern([])).toBeNull();
    expect("a.b axb".match(highlightPattern(["a.b"])!)).toEqual(["a.b"]);
  });
});

describe("the search field's placeholder", () => {
  const en = createTranslator({ active: true, localeMap: new Map(), macLike: false });
  const lt = createTranslator({ active: false, localeMap: new Map(), macLike: false });
  test.each([
    [en, false, "inbox", "Gautieji", "Search: Inbox…"],
    [en, false, "cat:people", "Gautieji", "Search: Inbox…"],
    [en, false, "label:7", "Sąskaitos", "Search: Sąskaitos…"],
    [en, false, "project:3", "Gautieji", "Search: Gautieji…"],
    [en, true, "all", "Visi laiškai", "Search all mail…"],
    [lt, false, "inbox", "Gautieji", "Ieškoti: Gautieji…"],
  ])("%#: %s %s %s", (t, everywhere, folder, title, text) => {
    expect(searchPlaceholder(everywhere, folder, title, t.translate)).toBe(text);
  });
});
