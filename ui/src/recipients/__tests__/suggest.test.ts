import { describe, expect, test } from "vitest";

import { pickInto, splitValue, suggestions } from "../suggest";

const contacts = [
  { name: "Jonas Šimkus", email: "jonas@x.lt", score: 5 },
  { name: "Ona Petraitė", email: "ona@y.lt", score: 9 },
  { name: "", email: "sim@z.lt", score: 1 },
  { name: "Simona Ž", email: "simona@q.lt", score: 3 },
];

describe("suggestions", () => {
  test.each([
    // The caron surname is found by its plain letter, after the address matches.
    ["s", ["simona@q.lt", "sim@z.lt", "jonas@x.lt"]],
    ["Jonas Šimkus <jonas@x.lt>, si", ["simona@q.lt", "sim@z.lt"]],
    ["on", ["ona@y.lt", "jonas@x.lt", "simona@q.lt"]],
    ["", []],
    ["a@b.lt, ", []],
  ])("%j", (value, emails) => expect(suggestions(contacts, value).map((c) => c.email)).toEqual(emails));

  test("at most seven", () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ name: `Jon ${i}`, email: `j${i}@x.lt`, score: i }));
    expect(suggestions(many, "jo")).toHaveLength(7);
  });

  test.each([
    ["a@x.lt, b", "a@x.lt,", "b"],
    ["a@x.lt; ", "a@x.lt;", ""],
    ["jonas@x.lt ona", "jonas@x.lt ", "ona"],
    ["jon", "", "jon"],
  ])("split %j", (value, head, word) => expect(splitValue(value)).toEqual({ head, word }));

  test.each([
    ["jo", { name: "Jonas", email: "jonas@x.lt" }, "Jonas <jonas@x.lt>, "],
    ["a@x.lt, jo", { name: "Jonas", email: "jonas@x.lt" }, "a@x.lt, Jonas <jonas@x.lt>, "],
    ["a@x.lt;jo", { name: "Kavinė, UAB", email: "k@x.lt" }, 'a@x.lt; "Kavinė, UAB" <k@x.lt>, '],
    ["s", { name: "", email: "sim@z.lt" }, "sim@z.lt, "],
  ])("pick into %j", (value, contact, out) => expect(pickInto(value, contact)).toBe(out));
});
