import { describe, expect, it } from "vitest";

import { hexToAccent, textSizeZoom } from "..";

describe("hexToAccent", () => {
  it.each([
    ["#FFFF00", { light: "60 100% 50%", dark: "60 100% 58%", darkText: true }],
    ["ffff00", { light: "60 100% 50%", dark: "60 100% 58%", darkText: true }],
    ["#1e3a8a", { light: "224 64% 33%", dark: "224 64% 41%", darkText: false }],
    ["#ff0080", { light: "330 100% 50%", dark: "330 100% 58%", darkText: false }],
    ["#b3b3b3", { light: "0 0% 70%", dark: "0 0% 75%", darkText: true }],
  ])("%s", (color, accent) => expect(hexToAccent(color)).toEqual(accent));

  it.each(["#12345", "#12345g", "violet", "", "#1234567"])("refuses %j", (color) => expect(hexToAccent(color)).toBeNull());
});

describe("textSizeZoom", () => {
  it.each([
    ["small", 0.9],
    ["normal", 1],
    ["large", 1.1],
    ["xlarge", 1.2],
    ["huge", 1],
  ])("%s → %d", (size, zoom) => expect(textSizeZoom(size)).toBe(zoom));
});
