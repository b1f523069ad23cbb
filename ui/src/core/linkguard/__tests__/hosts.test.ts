import { describe, expect, it } from "vitest";

import { isLookAlike, targetHost, textHost } from "../hosts";

describe("targetHost", () => {
  it.each([
    ["https://WWW.Example.com/path", "example.com"],
    ["http://a.com@b.com/", "b.com"],
    ["https://bücher.de/", "xn--bcher-kva.de"],
    ["not a url", ""],
  ])("%s → %j", (target, host) => expect(targetHost(target)).toBe(host));
});

describe("textHost", () => {
  it.each([
    ["  https://www.PayPal.com/login ", "paypal.com"],
    ["bank.lt", "bank.lt"],
    ["bank.lt:8443", "bank.lt"],
    ["Spausk čia", ""],
    ["localhost", ""],
    ["mail.bank.lt?x", "mail.bank.lt"],
  ])("%j → %j", (text, host) => expect(textHost(text)).toBe(host));
});

describe("isLookAlike", () => {
  it.each([
    ["paypal.com.evil.net", "paypal.com", true],
    ["login.paypal.com", "paypal.com", false],
    ["paypal.com", "login.paypal.com", false],
    ["example.com", "", false],
    ["", "example.com", false],
    ["evil.net", "bank.lt", true],
  ])("target %s, text %s → %s", (target, shown, lookAlike) => expect(isLookAlike(target, shown)).toBe(lookAlike));
});
