// The label palette and the calendar's colour ids, with the two colour rules between them.
export const labelPalette: ReadonlyArray<{ color: string; name: string }> = [
  { color: "#fb4c2f", name: "Raudona" },
  { color: "#ffad47", name: "Oranžinė" },
  { color: "#fad165", name: "Geltona" },
  { color: "#16a766", name: "Žalia" },
  { color: "#43d692", name: "Mėtinė" },
  { color: "#4a86e8", name: "Mėlyna" },
  { color: "#a479e2", name: "Violetinė" },
  { color: "#f691b3", name: "Rožinė" },
  { color: "#cc3a21", name: "Tamsiai raudona" },
  { color: "#eaa041", name: "Tamsiai oranžinė" },
  { color: "#f2c960", name: "Garstyčių" },
  { color: "#149e60", name: "Tamsiai žalia" },
  { color: "#3dc789", name: "Smaragdinė" },
  { color: "#3c78d8", name: "Tamsiai mėlyna" },
  { color: "#8e63ce", name: "Tamsiai violetinė" },
  { color: "#e07798", name: "Avietinė" },
  { color: "#efa093", name: "Lašišinė" },
  { color: "#ffd6a2", name: "Persikinė" },
  { color: "#fce8b3", name: "Kreminė" },
  { color: "#89d3b2", name: "Šviesiai žalia" },
  { color: "#a0eac9", name: "Šviesiai mėtinė" },
  { color: "#a4c2f4", name: "Šviesiai mėlyna" },
  { color: "#d0bcf1", name: "Levandų" },
  { color: "#fbc8d9", name: "Šviesiai rožinė" },
  { color: "#999999", name: "Pilka" },
  { color: "#434343", name: "Grafitinė" },
];

// The swatches of the picker, in their order.
export const swatchColors = [
  "#fb4c2f", "#ffad47", "#fad165", "#16a766", "#43d692", "#4a86e8",
  "#3c78d8", "#a479e2", "#f691b3", "#999999", "#434343",
] as const;

export const isPaletteColor = (color: string) => labelPalette.some((p) => p.color === color.toLowerCase());
export const paletteName = (color: string) => labelPalette.find((p) => p.color === color.toLowerCase())?.name ?? null;

export const calendarColors: ReadonlyArray<{ id: string; color: string }> = [
  { id: "1", color: "#7986cb" },
  { id: "2", color: "#33b679" },
  { id: "3", color: "#8e24aa" },
  { id: "4", color: "#e67c73" },
  { id: "5", color: "#f6bf26" },
  { id: "6", color: "#f4511e" },
  { id: "7", color: "#039be5" },
  { id: "8", color: "#616161" },
  { id: "9", color: "#3f51b5" },
  { id: "10", color: "#0b8043" },
  { id: "11", color: "#d50000" },
];

const fallbackColor = "#7c3aed";

// A colour id as its six-digit colour; a "#" value is itself.
export function calendarColorOf(value: string | null | undefined): string {
  if (value?.startsWith("#")) return value;
  return calendarColors.find((c) => c.id === value)?.color ?? fallbackColor;
}

const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

// The colour id nearest to a six-digit colour; anything not beginning with "#" passes unchanged.
export function nearestCalendarColor(color: string): string {
  if (!color.startsWith("#")) return color;
  const [r, g, b] = rgb(color);
  let best = calendarColors[0];
  let bestDistance = Infinity;
  for (const entry of calendarColors) {
    const [er, eg, eb] = rgb(entry.color);
    const distance = (r - er) ** 2 + (g - eg) ** 2 + (b - eb) ** 2;
    if (distance < bestDistance) {
      best = entry;
      bestDistance = distance;
    }
  }
  return best.id;
}
