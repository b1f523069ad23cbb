import { describe, expect, test } from "vitest";

import type { SettingsView } from "../../api";
import { asStep, baseSettingsInput, dotEnabled, initialCard, keyCardExtra, moveStep, providerInput } from "../steps";

const settings = {
  google_client_id: "g",
  ai_provider: "api",
  model: "m",
  user_name: "Ona",
  signature: "",
  summary_lang: "lietuvių",
  custom_base_url: "",
  auto_categorize: true,
  has_openai_key: true,
  templates: [{ name: "t", body: "b" }],
} as unknown as SettingsView;

describe("onboarding steps", () => {
  test.each([
    ["notify", "notify"],
    ["bogus", "welcome"],
    [null, "welcome"],
  ])("a stored step %s starts at %s", (stored, step) => expect(asStep(stored)).toBe(step));

  test("moves stop at both ends", () => {
    expect(moveStep("welcome", -1)).toBe("welcome");
    expect(moveStep("done", 1)).toBe("done");
    expect(moveStep("account", 1)).toBe("read");
  });

  test.each([
    ["account", "region", false, false],
    ["region", "welcome", false, true],
    ["welcome", "region", false, true],
    ["style", "region", true, true],
  ] as const)("dot %s from %s (connected %s): %s", (dot, at, connected, enabled) => expect(dotEnabled(dot, at, connected)).toBe(enabled));
});

describe("what the guide saves", () => {
  test("the base input leaves the other keys out, so they keep their stored values", () => {
    expect(Object.keys(baseSettingsInput(settings)).sort()).toEqual(
      ["ai_provider", "anthropic_key", "auto_categorize", "custom_base_url", "google_client_id", "google_client_secret", "model", "signature", "summary_lang", "user_name"],
    );
  });

  test("an OpenAI key: provider and default model, its own key field, null in the other two", () => {
    expect(providerInput(settings, "openai", keyCardExtra("openai", " sk-1 "))).toMatchObject({
      ai_provider: "openai",
      model: "gpt-5-mini",
      openai_key: "sk-1",
      anthropic_key: null,
      gemini_key: null,
    });
  });

  test("the card selected at first", () => {
    expect(initialCard({ ...settings, ai_provider: "claude_code" }, true)).toBe("claude");
    expect(initialCard({ ...settings, ai_provider: "codex" }, true)).toBe("key");
    expect(initialCard({ ...settings, ai_provider: "custom" }, true)).toBe("local");
    expect(initialCard(settings, false)).toBeNull();
  });
});
