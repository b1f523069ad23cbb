// Theme, accent colour and text size: applied before the first frame from local storage, then from the preferences.
import { currentWindow, setZoom } from "../../platform";
import { asTextSize, asTheme, type TextSize, type Theme } from "../prefs/choices";
import { readStorage, writeStorage } from "../prefs/storage";

export interface AccentPair {
  light: string;
  dark: string;
}
export interface FreeAccent extends AccentPair {
  darkText: boolean;
}

export const accentPresets: Record<string, AccentPair> = {
  violet: { light: "262 83% 58%", dark: "263 85% 68%" },
  blue: { light: "221 83% 53%", dark: "217 91% 60%" },
  green: { light: "152 69% 33%", dark: "152 55% 45%" },
  orange: { light: "24 95% 48%", dark: "24 95% 55%" },
  rose: { light: "346 77% 50%", dark: "346 80% 62%" },
};

const zoomOf: Record<TextSize, number> = { small: 0.9, normal: 1, large: 1.1, xlarge: 1.2 };

export function textSizeZoom(textSize: string): number {
  return zoomOf[asTextSize(textSize)];
}

const darkQuery = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  return typeof matchMedia === "function" && matchMedia(darkQuery).matches;
}

export function applyTheme(theme: Theme): void {
  const dark = theme === "dark" || (theme === "system" && systemPrefersDark());
  document.documentElement.classList.toggle("dark", dark);
  const frame = theme === "system" ? null : theme;
  currentWindow()
    .setTheme(frame)
    .catch(() => undefined);
  writeStorage("theme", theme);
}

export function hexToAccent(color: string): FreeAccent | null {
  const match = /^#?([0-9a-fA-F]{6})$/.exec(color);
  if (!match) return null;
  const value = Number.parseInt(match[1], 16);
  const [r, g, b] = [(value >> 16) & 255, (value >> 8) & 255, value & 255].map((c) => c / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  const s = d === 0 ? 0 : d / (1 - Math.abs(2 * l - 1));
  let hue = 0;
  if (d !== 0) {
    if (max === r) hue = ((g - b) / d) % 6;
    else if (max === g) hue = (b - r) / d + 2;
    else hue = (r - g) / d + 4;
  }
  hue = Math.round((hue * 60 + 360) % 360);
  const sPct = Math.round(s * 100);
  const lPct = Math.round(l * 100);
  return {
    light: `${hue} ${sPct}% ${lPct}%`,
    dark: `${hue} ${sPct}% ${Math.min(lPct + 8, 75)}%`,
    darkText: 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.62,
  };
}

function accentStyleText(accent: string): string {
  const free = accent.startsWith("#") ? hexToAccent(accent) : null;
  const pair = free ?? accentPresets[accent];
  if (!pair) return "";
  const foreground = free?.darkText ? "0 0% 9%" : "0 0% 100%";
  const vars = (value: string) => `--primary: ${value}; --ring: ${value}; --primary-foreground: ${foreground};`;
  return `:root { ${vars(pair.light)} }\n.dark { ${vars(pair.dark)} }`;
}

export function applyAccent(accent: string, textSize: TextSize): void {
  let style = document.getElementById("accent-style");
  if (!style) {
    style = document.createElement("style");
    style.id = "accent-style";
    document.head.appendChild(style);
  }
  style.textContent = accentStyleText(accent);
  setZoom(textSizeZoom(textSize)).catch(() => undefined);
  writeStorage("accent", accent);
  writeStorage("textSize", textSize);
}

// Start-up: the stored copies give the first frame its look; "system" follows the desktop live.
export function initTheme(): void {
  applyTheme(asTheme(readStorage("theme")));
  applyAccent(readStorage("accent") ?? "neutral", asTextSize(readStorage("textSize")));
  if (typeof matchMedia !== "function") return;
  matchMedia(darkQuery).addEventListener("change", () => {
    if (asTheme(readStorage("theme")) === "system") applyTheme("system");
  });
}
