// The reader's screenshot set, written under the build tree as `ui/scripts/screenshots.mjs` writes it
// for a person: every named picture in light and dark, none of them blank, the PDF page painted.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { colourCount, readerShotNames, readerShots } from "../../ui/scripts/screenshots-reader.mjs";
import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

test("the reader's screenshots are written, light and dark, and none is blank", async () => {
  const dir = join(dirname(process.env.BRINDLET_TEST_UI), "screenshots", "reader");
  rmSync(dir, { recursive: true, force: true });
  const written = await readerShots(rig.browser, rig.host, dir);
  const expected = readerShotNames.flatMap((name) => [`${name}-light.png`, `${name}-dark.png`]).sort();
  assert.deepEqual(written.map((file) => file.slice(dir.length + 1)).sort(), expected);
  assert.deepEqual(readdirSync(dir).sort(), expected);
  const page = await rig.browser.newPage(contextOptions);
  for (const name of expected) {
    const colours = await colourCount(page, readFileSync(join(dir, name)));
    assert.ok(colours > 16, `${name}: ${colours} colours`);
  }
  await page.close();
});
