// The pickers open popovers from inside modal dialogs. Radix keeps its stack of layers and focus
// scopes in module state, so a second copy of a Radix package makes a dialog draw the popovers of
// the other copy without pointer events: one copy of each must be installed.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";

describe("installed Radix packages", () => {
  test("each is installed once", () => {
    const lock = JSON.parse(readFileSync(join(__dirname, "../../../package-lock.json"), "utf8")) as { packages: Record<string, unknown> };
    const nested = Object.keys(lock.packages).filter((path) => /node_modules\/.+\/node_modules\/@radix-ui\//.test(path));
    expect(nested).toEqual([]);
  });
});
