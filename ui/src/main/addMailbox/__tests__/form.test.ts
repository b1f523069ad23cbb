import { describe, expect, test } from "vitest";

import { emptyForm, formComplete, imapInput, mergeGuess, microsoftConsumer, validMsAddress } from "../form";

describe("add-mailbox form", () => {
  test.each([
    ["ona@firma.lt", true],
    [" ona@firma.lt ", true],
    ["ona@firma", false],
    ["@firma.lt", false],
    ["o na@firma.lt", false],
  ])("Microsoft address %s valid: %s", (text, ok) => expect(validMsAddress(text)).toBe(ok));

  test.each([
    ["ona@outlook.com", true],
    ["ona@HOTMAIL.co.uk", true],
    ["ona@live.lt", true],
    ["ona@msn.com", true],
    ["ona@outlookers.com", false],
    ["ona@firma.lt", false],
  ])("%s warns about Microsoft consumer mail: %s", (email, warn) => expect(microsoftConsumer(email)).toBe(warn));

  test("letters in a port send 0, and an empty username becomes the address", () => {
    const input = imapInput({ ...emptyForm(), email: " ona@firma.lt ", imap_port: "99x3", smtp_port: " 587 ", password: "p" });
    expect(input).toMatchObject({ email: "ona@firma.lt", imap_port: 0, smtp_port: 587, username: "ona@firma.lt" });
  });

  test("the guess fills empty hosts only and always the ports", () => {
    const typed = { ...emptyForm(), imap_host: "mano.imap", imap_port: "143" };
    const merged = mergeGuess(typed, { imap_host: "imap.firma.lt", imap_port: 993, smtp_host: "smtp.firma.lt", smtp_port: 465, known: true });
    expect(merged).toMatchObject({ imap_host: "mano.imap", smtp_host: "smtp.firma.lt", imap_port: "993", smtp_port: "465" });
  });

  test("complete needs an @ address, a password and both hosts", () => {
    const f = { ...emptyForm(), email: "a@b", password: "p", imap_host: "i", smtp_host: "s" };
    expect(formComplete(f)).toBe(true);
    expect(formComplete({ ...f, smtp_host: " " })).toBe(false);
  });
});
