import { describe, expect, test } from "vitest";

import { settingsView } from "../../testing/settingsView";
import { draftFrom, hasRemoteImage, searchSettings, sectionOf, settingsInput } from "../settingsInput";

const view = settingsView({
  google_client_id: "id.apps",
  has_google_secret: true,
  model: "gpt-5-mini",
  user_name: "Ona",
  account_email: "ona@example.org",
  templates: [
    { name: "  ", body: " \n " },
    { name: "Sąskaita", body: "" },
  ],
  signatures: [
    { name: "", body: "" },
    { name: "", body: "<b>Ona</b>" },
  ],
  signature_html: "<p>x</p>",
});

describe("the record a save sends", () => {
  test("blank secrets go as null, typed ones as typed; blank templates and signatures are dropped", () => {
    const input = settingsInput({ ...draftFrom(view), openai_key: "sk-new" });
    expect(input).toMatchObject({ google_client_secret: null, anthropic_key: null, openai_key: "sk-new", gemini_key: null, custom_key: null });
    expect(input.templates).toEqual([{ name: "Sąskaita", body: "" }]);
    expect(input.signatures).toEqual([{ name: "", body: "<b>Ona</b>" }]);
    expect(input).not.toHaveProperty("signature_html");
    expect(input.auto_categorize).toBe(false);
  });

  test.each([
    ["ai", "ai"],
    ["nope", "general"],
    [undefined, "general"],
  ])("the section %s opens as %s", (given, shown) => expect(sectionOf(given)).toBe(shown));

  test.each([
    ['<img src="https://x/a.png">', true],
    ["<img alt='a' src='http://x/a.png'>", true],
    ['<img src="data:image/png;base64,AA">', false],
    ['<a href="https://x">x</a>', false],
  ])("%s holds a web image: %s", (html, yes) => expect(hasRemoteImage(html)).toBe(yes));
});

describe("settings search", () => {
  const same = (t: string) => t;
  test("a query without diacritics finds the mailboxes, and extra words find the tray counter", () => {
    expect(searchSettings("pasto dezutes", same).map((e) => e.label)).toEqual(["Pašto dėžutės"]);
    expect(searchSettings("tray", same).map((e) => e.label)).toEqual(["Neperskaitytų skaičius sistemos dėkle"]);
  });

  test("the displayed translation is searched too, and at most 30 hits come back in table order", () => {
    expect(searchSettings("mailboxes", (t) => (t === "Pašto dėžutės" ? "Mailboxes" : t)).map((e) => e.label)).toEqual(["Pašto dėžutės"]);
    const many = searchSettings("a", same);
    expect(many).toHaveLength(30);
    expect(many[0].label).toBe("Pašto dėžutės");
    expect(searchSettings("   ", same)).toEqual([]);
  });
});
