// Where a link really goes, where its text claims it goes, and whether the two disagree.
export function targetHost(target: string): string {
  try {
    return new URL(target).hostname.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

const namedDomain = /^(?:https?:\/\/)?(?:www\.)?((?:[A-Za-z0-9-]+\.)+[A-Za-z0-9-]+)(?:[/:?#]|$)/i;

export function textHost(text: string): string {
  const match = namedDomain.exec(text.trim());
  return match ? match[1].toLowerCase() : "";
}

const related = (a: string, b: string) => a === b || a.endsWith(`.${b}`);

export function isLookAlike(target: string, shown: string): boolean {
  return target !== "" && shown !== "" && !related(target, shown) && !related(shown, target);
}
