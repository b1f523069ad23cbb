// Focus sessions as values: time left, states, the shown clock and the chime's score.
import type { Focus } from "../../core/prefs";

export const presets = [25, 45, 90] as const;
export const peekMs = 120_000;

export const minutesOf = (typed: number) => Math.min(600, Math.max(1, Math.round(typed)));

export function startSession(minutes: number, now: number): Focus {
  const dur = minutesOf(minutes) * 60_000;
  return { until: now + dur, pausedLeft: 0, start: now, dur, task: "" };
}

export const timeLeft = (f: Focus, now: number) => (f.until === 0 ? f.pausedLeft : Math.max(0, f.until - now));
export const isPaused = (f: Focus) => f.until === 0 && f.pausedLeft > 0;
export const isFinished = (f: Focus, now: number) => !isPaused(f) && f.until > 0 && timeLeft(f, now) === 0;

export const pause = (f: Focus, now: number): Focus => ({ ...f, until: 0, pausedLeft: timeLeft(f, now) });
export const resume = (f: Focus, now: number): Focus => ({ ...f, until: now + f.pausedLeft, pausedLeft: 0 });
export const fiveMore = (f: Focus, now: number): Focus => ({ ...f, until: now + 300_000, pausedLeft: 0, dur: 300_000 });

// Whole seconds rounded up: "H:MM:SS" from one hour, else "M:SS".
export function formatLeft(ms: number): string {
  const total = Math.ceil(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const sec = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

export const sessionMinutes = (f: Focus) => Math.max(1, Math.round((f.until - f.start) / 60_000));

export function trayLabel(f: Focus, now: number): string {
  return `${isPaused(f) ? "❚❚ " : "◷ "}${formatLeft(timeLeft(f, now))}`;
}

export interface ChimeTone {
  frequency: number;
  at: number;
}
export const chimeTones: ChimeTone[] = [
  { frequency: 659.25, at: 0 },
  { frequency: 987.77, at: 0.28 },
];

// Two sine tones: a linear rise to 0.18 in 0.03 s, an exponential fall to 0.0001 at 1.4 s, a stop at 1.5 s.
export function playChime(make: () => AudioContext = () => new AudioContext(), later = (f: () => void, ms: number) => setTimeout(f, ms)): void {
  try {
    const ctx = make();
    const t0 = ctx.currentTime;
    for (const tone of chimeTones) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = "sine";
      osc.frequency.value = tone.frequency;
      const start = t0 + tone.at;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(0.18, start + 0.03);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 1.4);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(start);
      osc.stop(start + 1.5);
    }
    later(() => void ctx.close().catch(() => undefined), 2500);
  } catch {
    // No audio: the notification still tells.
  }
}
