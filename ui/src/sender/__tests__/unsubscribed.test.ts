import { expect, it } from "vitest";

import { addUnsubscribed, isUnsubscribed } from "../state";

it("keeps the last 500 unsubscribed senders, a repeat moving to the end", () => {
  for (let i = 0; i < 500; i++) addUnsubscribed(`s${i}@x.lt`);
  addUnsubscribed("Ona <S0@X.LT>");
  addUnsubscribed("new@x.lt");
  const stored = JSON.parse(localStorage.getItem("bq-unsubscribed") ?? "[]") as string[];
  expect(stored.length).toBe(500);
  expect(stored.at(-1)).toBe("new@x.lt");
  expect(stored.at(-2)).toBe("s0@x.lt");
  expect(isUnsubscribed("S0 <s0@x.lt>")).toBe(true);
  expect(isUnsubscribed("s1@x.lt")).toBe(false);
});
