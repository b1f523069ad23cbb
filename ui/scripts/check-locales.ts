/// <reference types="node" />
// npm run check:locales [file.json …]: checks the catalogue and the locale files (default: all thirteen).
import { readFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { catalogueProblems, localeCodes, localeProblems } from "./localeRules";

const here = dirname(fileURLToPath(import.meta.url));

export function checkFiles(paths: string[]): string[] {
  const problems = catalogueProblems();
  for (const path of paths) {
    const code = basename(path, ".json").split(".")[0];
    try {
      problems.push(...localeProblems(code, JSON.parse(readFileSync(path, "utf8"))));
    } catch (failure) {
      problems.push(`${code}: unreadable: ${String(failure)}`);
    }
  }
  return problems;
}

export const defaultLocalePaths = localeCodes.map((code) => join(here, "..", "public", "locales", `${code}.json`));

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  const problems = checkFiles(args.length > 0 ? args : defaultLocalePaths);
  for (const problem of problems) console.error(problem);
  console.log(problems.length === 0 ? "locales: all checks passed" : `locales: ${problems.length} problem(s)`);
  process.exit(problems.length === 0 ? 0 : 1);
}
