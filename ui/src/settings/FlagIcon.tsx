// Small round flags for the language pickers.
type Shape = { stripes: string[]; vertical?: boolean } | { draw: () => React.ReactNode };

const cross = (bg: string, fg: string, inner?: string) => () => (
  <>
    <rect width="24" height="24" fill={bg} />
    <rect x="6" width={inner ? 6 : 4.5} height="24" fill={fg} />
    <rect y={inner ? 9 : 9.75} width="24" height={inner ? 6 : 4.5} fill={fg} />
    {inner && (
      <>
        <rect x="7.5" width="3" height="24" fill={inner} />
        <rect y="10.5" width="24" height="3" fill={inner} />
      </>
    )}
  </>
);

const flags: Record<string, Shape> = {
  lt: { stripes: ["#FDB913", "#006A44", "#C1272D"] },
  de: { stripes: ["#000", "#DD0000", "#FFCE00"] },
  et: { stripes: ["#0072CE", "#000", "#fff"] },
  nl: { stripes: ["#AE1C28", "#fff", "#21468B"] },
  ru: { stripes: ["#fff", "#0039A6", "#D52B1E"] },
  pl: { stripes: ["#fff", "#DC143C"] },
  uk: { stripes: ["#0057B7", "#FFD700"] },
  fr: { stripes: ["#002395", "#fff", "#ED2939"], vertical: true },
  it: { stripes: ["#009246", "#fff", "#CE2B37"], vertical: true },
  es: { draw: () => (<><rect width="24" height="24" fill="#AA151B" /><rect y="6" width="24" height="12" fill="#F1BF00" /></>) },
  lv: { draw: () => (<><rect width="24" height="24" fill="#9E3039" /><rect y="9.6" width="24" height="4.8" fill="#fff" /></>) },
  pt: {
    draw: () => (
      <>
        <rect width="24" height="24" fill="#FF0000" />
        <rect width="9.6" height="24" fill="#006600" />
        <circle cx="9.6" cy="12" r="4" fill="#FFCC00" />
        <circle cx="9.6" cy="12" r="2.2" fill="#FF0000" stroke="#fff" strokeWidth="0.8" />
      </>
    ),
  },
  sv: { draw: cross("#006AA7", "#FECC02") },
  da: { draw: cross("#C8102E", "#fff") },
  nb: { draw: cross("#BA0C2F", "#fff", "#00205B") },
  en: {
    draw: () => (
      <>
        <rect width="24" height="24" fill="#012169" />
        <path d="M0 0L24 24M24 0L0 24" stroke="#fff" strokeWidth="4.8" />
        <path d="M0 0L24 24M24 0L0 24" stroke="#C8102E" strokeWidth="1.6" />
        <path d="M12 0V24M0 12H24" stroke="#fff" strokeWidth="8" />
        <path d="M12 0V24M0 12H24" stroke="#C8102E" strokeWidth="4.8" />
      </>
    ),
  },
};

export function FlagIcon({ code, size = 16 }: { code: string; size?: number }) {
  const shape = flags[code];
  if (!shape) return null;
  const id = `flag-${code}`;
  const body =
    "draw" in shape
      ? shape.draw()
      : shape.stripes.map((color, i) => {
          const part = 24 / shape.stripes.length;
          return shape.vertical ? <rect key={i} x={i * part} width={part} height="24" fill={color} /> : <rect key={i} y={i * part} width="24" height={part} fill={color} />;
        });
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden className="shrink-0" data-flag={code}>
      <clipPath id={id}>
        <circle cx="12" cy="12" r="12" />
      </clipPath>
      <g clipPath={`url(#${id})`}>{body}</g>
      <circle cx="12" cy="12" r="11.5" fill="none" stroke="rgba(0,0,0,.25)" />
    </svg>
  );
}
