import { describe, expect, test } from "vitest";

import { localizeReleaseNotes } from "../../../core/i18n/releaseNotes";
import { lastLines, shownNotes } from "../updateLogic";

const notes = "## 0.40.0\n- Greitesnė paieška\n  en: Faster search\n- Nauji šablonai";

describe("release notes", () => {
  test("headings become v…; English lines replace their bullet outside Lithuanian", () => {
    expect(shownNotes(notes, (n) => localizeReleaseNotes(n, true))).toBe("v0.40.0\n- Faster search\n- Nauji šablonai");
    expect(shownNotes(notes, (n) => localizeReleaseNotes(n, false))).toBe("v0.40.0\n- Greitesnė paieška\n- Nauji šablonai");
  });
  test.each([
    ["vienintelė", "vienintelė"],
    ["1\n2\n3\n4\n5\n", "3\n4\n5"],
  ])("a failure's description is the log's last three lines", (log, shown) => expect(lastLines(log)).toBe(shown));
});
