// Pure parts of the mailbox section.
import type { AccountView, CalendarStatus } from "../api";

// Signed-in mailboxes, plus the active one even without an address, in the host's order.
export const listedMailboxes = (accounts: AccountView[], active: string) => accounts.filter((a) => a.email !== "" || a.id === active);

export const removable = (a: AccountView) => !(a.id === "main" && a.email === "");

// "api": the first https address in the message, up to white space.
export const enableLink = (message: string) => /https:\/\/\S+/.exec(message)?.[0] ?? null;

export function calendarHint(status: CalendarStatus | null): string {
  if (!status) return "Tikrinama…";
  switch (status.state) {
    case "ok":
      return "✓ Prijungta";
    case "permission":
      return "Neprijungta – reikia vieną kartą leisti prieigą (atsidarys Google langas)";
    case "api":
      return "Google Cloud projekte neįjungtas Google Calendar API";
    case "no_account":
      return "Reikia prisijungti prie dėžutės";
    default:
      return `Klaida: ${status.message}`;
  }
}

// Arming for a second click; a stale timer never disarms a later arming.
export function createArming(ms: number, onChange: (id: string | null) => void, clock: Pick<Window, "setTimeout" | "clearTimeout"> = window) {
  let armed: string | null = null;
  let timer: number | undefined;
  return {
    // True when this click confirms.
    click(id: string): boolean {
      if (armed === id) {
        clock.clearTimeout(timer);
        armed = null;
        onChange(null);
        return true;
      }
      clock.clearTimeout(timer);
      armed = id;
      onChange(id);
      timer = clock.setTimeout(() => {
        if (armed === id) {
          armed = null;
          onChange(null);
        }
      }, ms);
      return false;
    },
    reset() {
      clock.clearTimeout(timer);
      armed = null;
      onChange(null);
    },
  };
}

// Every key and value of local storage, to put back when deleting everything fails.
export function snapshotStorage(storage: Storage): [string, string][] {
  const out: [string, string][] = [];
  for (let i = 0; i < storage.length; ++i) {
    const key = storage.key(i);
    if (key !== null) out.push([key, storage.getItem(key) ?? ""]);
  }
  return out;
}

export function restoreStorage(storage: Storage, snapshot: [string, string][]): void {
  for (const [key, value] of snapshot) storage.setItem(key, value);
}
