export const accountPalette = ["#7c5cff", "#0ea5e9", "#f59e0b", "#10b981", "#ec4899", "#ef4444", "#64748b"];

export function accountColor(accountId: string, stored?: string | null): string {
  if (stored) return stored;
  const digits = accountId.replace(/\D/g, "");
  const n = digits === "" ? 0 : Number(BigInt(digits) % 7n);
  return accountPalette[n];
}

export function accountKindLabel(account: { kind: string; microsoft?: boolean }): string {
  if (account.kind === "gmail") return "Gmail";
  return account.microsoft ? "Outlook" : "IMAP";
}

// Hands a keyboard command to the reader open in this window.
export function sendReaderCommand(command: string): void {
  window.dispatchEvent(new CustomEvent("reader-cmd", { detail: command }));
}
