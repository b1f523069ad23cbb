// The one clock of the browser tests: a moment given as local wall time in a zone (the sweep sets
// both), shared by the pages (Playwright's clock, flowing from the moment) and the test host
// (libfaketime). Every date a test seeds or expects comes from here, in the zone the page runs in.
// This is the only file in tests/e2e that reads the machine's clock or builds a Date.

export const testZone = process.env.BRINDLET_TEST_ZONE || "Europe/Vilnius";
const momentText = process.env.BRINDLET_TEST_MOMENT || "2027-05-12T10:30";

const minuteMs = 60_000;
const dayMs = 86_400_000;

const fields = new Intl.DateTimeFormat("en-US", {
  timeZone: testZone,
  hourCycle: "h23",
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

// The wall time of an instant in the test zone; month 1-12, weekday 0 (Sunday) to 6.
export function partsAt(ms) {
  const p = Object.fromEntries(fields.formatToParts(ms).map(({ type, value }) => [type, Number(value)]));
  const parts = { year: p.year, month: p.month, day: p.day, hour: p.hour, minute: p.minute, second: p.second };
  return { ...parts, weekday: new Date(Date.UTC(p.year, p.month - 1, p.day)).getUTCDay() };
}

const wallOf = (p) => Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
// The zone's offset from UTC at an instant, in ms.
const offsetAt = (ms) => wallOf(partsAt(ms)) - Math.floor(ms / 1000) * 1000;

// The instant of a wall time in the test zone. Fields may overflow (day 32, hour -1) as in Date.UTC.
// A time skipped by a spring change moves forward by the change; a time repeated in autumn is the
// earlier of its two instants.
export function localMs(year, month, day, hour = 0, minute = 0, second = 0) {
  const wall = Date.UTC(year, month - 1, day, hour, minute, second);
  const before = offsetAt(wall - dayMs);
  const offsets = new Set([before, offsetAt(wall), offsetAt(wall + dayMs)]);
  const instants = [...offsets].map((offset) => wall - offset).filter((t) => wallOf(partsAt(t)) === wall);
  return instants.length ? Math.min(...instants) : wall - before;
}

function parseMoment(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?$/.exec(text);
  if (!m) throw new Error(`BRINDLET_TEST_MOMENT is YYYY-MM-DDTHH:MM[:SS], not ${text}`);
  return m.slice(1).map((n) => Number(n ?? 0));
}

export const testMoment = localMs(...parseMoment(momentText));
export const momentParts = partsAt(testMoment);

// The instant of h:m on the day `offsetDays` from the moment's local day.
export const dayAt = (offsetDays, hour = 0, minute = 0) =>
  localMs(momentParts.year, momentParts.month, momentParts.day + offsetDays, hour, minute);

// "YYYY-MM-DD" of an instant's local day (the form of all-day dates and of the pages' day keys).
export function isoDay(ms) {
  const { year, month, day } = partsAt(ms);
  return `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

// "+02:00": the zone's offset at an instant, as an RFC 3339 time ends.
export function offsetText(ms) {
  const minutes = Math.round(offsetAt(ms) / minuteMs);
  const abs = Math.abs(minutes);
  return `${minutes < 0 ? "-" : "+"}${String(Math.floor(abs / 60)).padStart(2, "0")}:${String(abs % 60).padStart(2, "0")}`;
}

// An instant as the wire has it: RFC 3339 in UTC, and a mail Date header.
export const isoUtc = (ms) => new Date(ms).toISOString();
export const mailDate = (ms) => new Date(ms).toUTCString();

// Options every browser context takes: the page runs in the test zone.
export const contextOptions = { timezoneId: testZone };

// Starts the page clock of a context (or of a page's context) at the moment; it flows from there.
export async function atMoment(contextOrPage) {
  await contextOrPage.clock.install({ time: testMoment });
}

// The page's own (installed) time.
export const pageNow = (page) => page.evaluate(() => Date.now());

// The offset that puts the test host's clock at the moment now, for FAKETIME; computed at each
// start, so a host started again begins at the moment as a page opened then does.
export const faketimeOffsetSeconds = () => Math.round((testMoment - Date.now()) / 1000);
