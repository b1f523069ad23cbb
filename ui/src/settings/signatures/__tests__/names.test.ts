import { describe, expect, test } from "vitest";

import { clampWidth, gmailImportName, linkAddress, renameDefaults } from "../signatureHtml";

describe("signature list rules", () => {
  test("a Gmail import is named from the domain, then numbered", () => {
    expect(gmailImportName("ona@example.com", [])).toBe("EXAMPLE");
    expect(gmailImportName("ona@example.com", ["EXAMPLE"])).toBe("EXAMPLE 2");
    expect(gmailImportName("ona@example.com", ["EXAMPLE", "EXAMPLE 2"])).toBe("EXAMPLE 3");
    expect(gmailImportName("", [])).toBe("GMAIL");
  });

  test("renaming rewrites every default that named the signature; deleting clears them", () => {
    const defaults = { main: "Darbas", a2: "Darbas", a3: "Kitas" };
    expect(renameDefaults(defaults, "Darbas", "Biuras")).toEqual({ main: "Biuras", a2: "Biuras", a3: "Kitas" });
    expect(renameDefaults(defaults, "Darbas", "")).toEqual({ main: "", a2: "", a3: "Kitas" });
    expect(renameDefaults({ main: "" }, "", "Naujas")).toEqual({ main: "" });
  });

  test.each([
    [5, 16],
    [800, 600],
    [99.6, 100],
  ])("width %d is set as %d", (n, w) => expect(clampWidth(n)).toBe(w));

  test.each([
    ["", ""],
    ["HTTPS://x.lt", "HTTPS://x.lt"],
    ["ona@x.lt", "mailto:ona@x.lt"],
    ["x.lt/a@b", "https://x.lt/a@b"],
    ["tel:+370", "tel:+370"],
  ])("an image link %s goes as %s", (text, href) => expect(linkAddress(text)).toBe(href));
});
