import { describe, expect, it } from "vitest";

import { feedbackMail, feedbackSubject, pastedFileName, screenshotMime, userAgentPlatform } from "../feedbackMail";

describe("feedbackSubject", () => {
  it("cuts the first line at 60 code points, never inside an emoji", () => {
    const text = `${"a".repeat(59)}😀${"b".repeat(10)}\nsecond line`;
    const subject = feedbackSubject("bug", text);
    expect(subject).toBe(`[Bug] ${"a".repeat(59)}😀`);
    expect(() => encodeURIComponent(subject)).not.toThrow();
  });

  it("takes the first line of the trimmed text", () => {
    expect(feedbackSubject("idea", "\n  Tamsi tema\nplačiau")).toBe("[Idea] Tamsi tema");
  });
});

describe("feedbackMail", () => {
  it("writes the body with its footer and the attachments in order", () => {
    const mail = feedbackMail("bug", "  Neveikia\n", { version: "1.2.3", os: "linux (x86_64)", lang: "de" }, ["/a.png", "/log.txt"], "s@x.lt");
    expect(mail).toEqual({
      to: "s@x.lt",
      cc: "",
      subject: "[Bug] Neveikia",
      body: "Neveikia\n\n—\nBrindlet 1.2.3\nOS: linux (x86_64)\nApp language: de",
      thread_id: null,
      reply_to_message_id: null,
      attachments: ["/a.png", "/log.txt"],
      signature_html: "",
    });
    expect(mail).not.toHaveProperty("bcc");
    expect(mail).not.toHaveProperty("inline_images");
  });
});

describe("pasted names", () => {
  const at = new Date(Date.UTC(2026, 2, 9, 7, 5, 3));
  it.each([
    ["shot.png", "image/png", "shot.png"],
    ["image.png", "image/png", "screenshot-20260309070503-aaaa.png"],
    ["", "image/jpeg", "screenshot-20260309070503-aaaa.jpg"],
    ["", "", "screenshot-20260309070503-aaaa.png"],
  ])("%j (%s) → %s", (name, mime, out) => expect(pastedFileName(name, mime, at, () => 10 / 36)).toBe(out));

  it("gives two generic pastes different names", () => {
    const names = new Set([pastedFileName("image.png", "image/png", at), pastedFileName("image.png", "image/png", at)]);
    expect(names.size).toBe(2);
  });
});

describe("helpers", () => {
  it.each([
    ["C:\\Users\\x\\a.PNG", "image/png"],
    ["/tmp/b.heic", "image/heic"],
    ["/tmp/c.pdf", ""],
  ])("screenshotMime(%s) is %j", (path, mime) => expect(screenshotMime(path)).toBe(mime));

  it("reads the user agent's platform part", () => {
    expect(userAgentPlatform("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit", "Linux")).toBe("X11; Linux x86_64");
    expect(userAgentPlatform("curl", "Linux")).toBe("Linux");
  });
});
