import { displayName, emailAddress } from "../format";
import { cn } from "./cn";

const tints = [
  "bg-indigo-100 text-indigo-800 dark:bg-indigo-400/25 dark:text-indigo-100",
  "bg-sky-100 text-sky-800 dark:bg-sky-400/25 dark:text-sky-100",
  "bg-emerald-100 text-emerald-800 dark:bg-emerald-400/25 dark:text-emerald-100",
  "bg-amber-100 text-amber-800 dark:bg-amber-400/25 dark:text-amber-100",
  "bg-rose-100 text-rose-800 dark:bg-rose-400/25 dark:text-rose-100",
  "bg-violet-100 text-violet-800 dark:bg-violet-400/25 dark:text-violet-100",
  "bg-teal-100 text-teal-800 dark:bg-teal-400/25 dark:text-teal-100",
  "bg-orange-100 text-orange-800 dark:bg-orange-400/25 dark:text-orange-100",
];

// h = h × 31 + code, kept as a signed 32-bit integer; the tint is |h| mod 8.
export function avatarTint(addr: string): number {
  let h = 0;
  for (const ch of emailAddress(addr)) for (let i = 0; i < ch.length; i++) h = (Math.imul(h, 31) + ch.charCodeAt(i)) | 0;
  return Math.abs(h) % tints.length;
}

export function avatarLetter(addr: string): string {
  const match = /[\p{L}\p{N}]/u.exec(displayName(addr).replace(/^["'\s]+/, ""));
  return match ? match[0].toUpperCase() : "?";
}

export function SenderAvatar({ addr, className }: { addr: string; className?: string }) {
  return (
    <span
      aria-hidden
      className={cn(
        "inline-flex size-8 shrink-0 items-center justify-center rounded-full text-sm font-semibold select-none",
        tints[avatarTint(addr)],
        className,
      )}
    >
      {avatarLetter(addr)}
    </span>
  );
}
