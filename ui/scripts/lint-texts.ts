/// <reference types="node" />
// npm run lint: a Lithuanian text in the code must be a catalogue key, or it would never be translated.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

import { ltToEn } from "../src/core/i18n/ltToEn";
import { textPatterns } from "../src/core/i18n/textPatterns";
import { normalizeText } from "../src/core/i18n/translator";

const here = dirname(fileURLToPath(import.meta.url));
const lithuanian = /[ĄČĘĖĮŠŲŪŽąčęėįšųūž]/;

// Lithuanian texts that are data, not interface: stored defaults the user edits, and a language's own name.
export const lintAllowed = new Set([
  "Patvirtink",
  "Patvirtink ir padėkok. Trumpai.",
  "Mandagiai atsisakyk",
  "Mandagiai atsisakyk, palik galimybę bendradarbiauti ateityje.",
  "Paprašyk daugiau info",
  "Paprašyk trūkstamos informacijos, kad galėčiau atsakyti.",
  "Padėkok",
  "Trumpai padėkok ir patvirtink, kad gavau.",
  "Atsakysiu vėliau",
  "Patvirtink, kad gavau, ir parašyk, kad atsakysiu išsamiau per kelias dienas.",
  "Latviešu",
  // Search words of the settings index and the palette, matched and never shown.
  "rašyti compose",
  "meniu juosta dėklas tray",
  "pranešimų leidimai",
  // Shown with a name inside; the text patterns translate the whole line.
  "Kokia dabartinė „{0}“ situacija ir kas laukia toliau?",
]);

// lang/languages.ts holds stop words and the stored language names: data in many languages, never shown.
const skipped = (path: string) =>
  /__tests__|\.test\.tsx?$|[/\\]i18n[/\\](ltToEn|textPatterns|translator|dom)\.ts$|[/\\]lang[/\\]languages\.ts$/.test(path);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !skipped(path) ? [path] : [];
  });
}

export function lintSource(fileName: string, text: string): string[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, fileName.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const problems: string[] = [];
  const check = (node: ts.Node, value: string) => {
    const key = normalizeText(value);
    if (key === "" || !lithuanian.test(key) || ltToEn.has(key) || lintAllowed.has(key)) return;
    const { line } = source.getLineAndCharacterOfPosition(node.getStart());
    problems.push(`${fileName}:${line + 1}: not in the catalogue: ${JSON.stringify(key)}`);
  };
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isJsxText(node)) check(node, node.text);
    else if (ts.isTemplateExpression(node)) {
      // A text with variable parts is fine when the translator's patterns cover it whole.
      const sample = node.head.text + node.templateSpans.map((span) => `0${span.literal.text}`).join("");
      if (textPatterns.some(([pattern]) => pattern.test(normalizeText(sample)))) return;
      check(node.head, node.head.text);
      for (const span of node.templateSpans) check(span.literal, span.literal.text);
    }
    if (ts.isRegularExpressionLiteral(node)) return;
    ts.forEachChild(node, visit);
  };
  visit(source);
  return problems;
}

export function lintTree(root: string): string[] {
  return sourceFiles(root).flatMap((path) => lintSource(relative(join(here, ".."), path), readFileSync(path, "utf8")));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const problems = lintTree(join(here, "..", "src"));
  for (const problem of problems) console.error(problem);
  console.log(problems.length === 0 ? "lint: no stray Lithuanian texts" : `lint: ${problems.length} problem(s)`);
  process.exit(problems.length === 0 ? 0 : 1);
}
