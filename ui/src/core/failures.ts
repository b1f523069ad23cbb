// The kinds of failure texts the page receives, each read from its own markers in one place.

const calendarPermission = "[kalendorius-leidimas]";

export type CalendarProblem = "permission" | "no_account" | "error";

// A calendar call failed for want of the calendar permission; the marker never shows.
export function readCalendarFailure(text: string): { permission: boolean; text: string } {
  return { permission: text.includes(calendarPermission), text: text.replace(calendarPermission, "").trim() };
}

// A failed calendar load: no permission, no Gmail account to read it from, or another failure.
export function classifyCalendarFailure(text: string): { problem: CalendarProblem; message: string } {
  const read = readCalendarFailure(text);
  const problem: CalendarProblem = read.permission ? "permission" : text.includes("Gmail") ? "no_account" : "error";
  return { problem, message: read.text };
}

const loginFailure = /prisijung|login|invalid_grant|401/i;
const signInAgain = /invalid_grant|sign in again|prisijunk iš naujo/i;

// A sync failure about signing in, which shows even on a silent refresh.
export const isLoginFailure = (text: string) => loginFailure.test(text);
// A status line that asks the user to sign in again.
export const asksToSignInAgain = (text: string) => signInAgain.test(text);
