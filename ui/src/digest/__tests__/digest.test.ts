import { describe, expect, test } from "vitest";

import type { AmountRow, DigestView } from "../../api";
import { billingText, createDigestCache, devTasksText, nothingImportant } from "../digestCache";

const row = (text: string, amount = ""): AmountRow => ({ thread_id: "", subject: "", text, amount });
const view = (patch: Partial<DigestView> = {}): DigestView => ({ summary: "", answered: [], open: [], dev_tasks: [], billing: [], other: "", threads: 0, ...patch });

describe("overview cache", () => {
  test("a period is fresh for 15 minutes and kept apart from the other", () => {
    const cache = createDigestCache();
    const week = view({ summary: "savaitė" });
    cache.put(7, 1_000, week);
    expect(cache.fresh(7, 1_000 + 899_999)).toBe(week);
    expect(cache.fresh(7, 1_000 + 900_000)).toBeNull();
    expect(cache.fresh(1, 1_000)).toBeNull();
  });
});

describe("copy texts", () => {
  test("dev tasks are numbered; a billing item without an amount is its text alone", () => {
    expect(devTasksText([row("Pataisyti"), row("Išleisti")])).toBe("1. Pataisyti\n2. Išleisti");
    expect(billingText([row("Sąskaita A", "120 €"), row("Sąskaita B")])).toBe("Sąskaita A – 120 €\nSąskaita B");
  });
  test("only a summary means nothing important", () => {
    expect(nothingImportant(view({ summary: "Ramu" }))).toBe(true);
    expect(nothingImportant(view({ open: [row("x")] }))).toBe(false);
  });
});
