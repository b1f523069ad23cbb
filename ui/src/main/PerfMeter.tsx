import { useEffect, useState } from "react";

import { perfLog, type PerfSeries } from "../lang";

const line = (samples: readonly [string, number][]) => {
  if (samples.length === 0) return "–";
  const last = Math.round(samples[samples.length - 1][1]);
  const max = Math.round(Math.max(...samples.map((x) => x[1])));
  return `${last} / max ${max}`;
};

// While the responsiveness log is on: the last and largest samples, every 300 ms.
export function PerfMeter() {
  const [, tick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => tick((n) => n + 1), 300);
    return () => clearInterval(timer);
  }, []);
  if (!perfLog.enabled()) return null;
  const of = (kind: PerfSeries, label?: string) => perfLog.samples(kind).filter((x) => !label || x[0] === label);
  const frames = perfLog.samples("frames");
  return (
    <div className="pointer-events-none fixed bottom-2 left-2 z-50 rounded bg-black/80 px-2 py-1 font-mono text-[11px] text-white">
      <div>Matuoklis (ms) · ⌘⌥⇧P išjungti</div>
      <div>
        <span>Enter apdorojimas: </span>
        {line(of("key", "enter"))}
      </div>
      <div>
        <span>Enter → ekrane: </span>
        {line(of("paint", "enter"))}
      </div>
      <div>
        <span>Raidė → ekrane: </span>
        {line(of("paint", "char"))}
      </div>
      <div>
        <span>Reader perpiešimas: </span>
        {line(of("reader"))}
      </div>
      <div>
        <span>{"Užšalę kadrai (>50):"} </span>
        {frames.length === 0 ? "–" : `${frames.length}× · ${frames.slice(-5).map((x) => Math.round(x[1])).join(", ")}`}
      </div>
    </div>
  );
}
