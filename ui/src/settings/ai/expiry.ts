// When the Claude tool's sign-in runs out, and what its step shows.
import type { CliAuthStatus } from "../../api";

export const tokenYearMs = 365 * 86_400_000;

export function expiryOf(status: CliAuthStatus | null, tokenAt: number | null): number | null {
  if (status?.method === "oauth_token" && tokenAt !== null) return tokenAt + tokenYearMs;
  return status?.expires_at ?? null;
}

export interface SignInState {
  signedIn: boolean;
  expired: boolean;
  daysLeft: number | null;
  expiry: number | null;
  longLived: boolean;
  // "done", "warn", "bad" or none.
  tone: "done" | "warn" | "bad" | null;
}

export function signInState(status: CliAuthStatus | null, tokenAt: number | null, now: number): SignInState {
  const expiry = expiryOf(status, tokenAt);
  const expired = (status !== null && !status.logged_in) || (expiry !== null && expiry <= now);
  const signedIn = status !== null && !expired;
  const daysLeft = expiry === null ? null : Math.ceil((expiry - now) / 86_400_000);
  const longLived = signedIn && status?.method === "oauth_token";
  const tone = signedIn ? (daysLeft !== null && daysLeft < 7 ? "warn" : "done") : expired ? "bad" : null;
  return { signedIn, expired, daysLeft, expiry, longLived, tone };
}

export const cleanToken = (text: string) => text.replace(/\s+/g, "");
