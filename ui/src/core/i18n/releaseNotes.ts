// A line "  en: …" under a bullet is that bullet's English form.
export function localizeReleaseNotes(notes: string, translationActive: boolean): string {
  const kept: string[] = [];
  for (const line of notes.split("\n")) {
    const english = /^\s+en:(.*)$/.exec(line);
    if (!english) {
      kept.push(line);
      continue;
    }
    const last = kept.length - 1;
    if (translationActive && last >= 0 && kept[last].startsWith("- ")) kept[last] = `- ${english[1].trimStart()}`;
  }
  return kept.join("\n");
}
