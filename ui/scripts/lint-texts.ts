/// <reference types="node" />
// npm run lint: every text a view shows must be a catalogue key (or a name that reads the same in every
// language), or it would never be translated; a catalogue template is translated before it is filled.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

import { ltToEn } from "../src/core/i18n/ltToEn";
import { textPatterns } from "../src/core/i18n/textPatterns";
import { normalizeText } from "../src/core/i18n/translator";
import { directTexts } from "./localeRules";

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

// Shown as written in every language: product, protocol and unit names, key names, example values.
export const sameInEveryLanguage = new Set([
  "A",
  "AIza…",
  "Bcc",
  "Brindlet",
  "Cc",
  "Cc:",
  "ChatGPT",
  "Claude",
  "Client ID",
  "Client Secret",
  "Esc",
  "GOCSPX-…",
  "Gemini",
  "Gmail",
  "Gmail / Google Workspace",
  "Google Calendar",
  "KB",
  "MB",
  "OK",
  "Outlook / Microsoft 365",
  "Sans Serif",
  "https://…",
  "llama3.2",
  "sk-ant-…",
  "sk-…",
  "· Meet",
  "….apps.googleusercontent.com",
]);

// Where a literal reaches the screen: JSX text and children, these attributes and properties, and the
// first argument of the translator and of a toast.
const shownNames = new Set(["placeholder", "title", "aria-label", "label", "hint", "description", "sub", "text"]);
const shownCalls = /^(translate|translateOrNull|translateFilled|toast(\.(success|error|warning|info|message|loading))?)$/;

// lang/languages.ts holds stop words and the stored language names: data in many languages, never shown.
const skipped = (path: string) =>
  /__tests__|[/\\]testing[/\\]|\.test\.tsx?$|[/\\]i18n[/\\](ltToEn|textPatterns|translator|dom)\.ts$|[/\\]lang[/\\]languages\.ts$/.test(path);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !skipped(path) ? [path] : [];
  });
}

// Climbs from a literal through the choices that pick it (a ? "x" : "y", a || "x") to the place that uses it.
function usePlace(node: ts.Node): { at: ts.Node; parent: ts.Node | undefined } {
  let at: ts.Node = node;
  for (let p = at.parent; p; at = p, p = p.parent) {
    const picked =
      (ts.isConditionalExpression(p) && p.condition !== at) ||
      ts.isParenthesizedExpression(p) ||
      (ts.isBinaryExpression(p) &&
        p.right === at &&
        [ts.SyntaxKind.BarBarToken, ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.AmpersandAmpersandToken].includes(p.operatorToken.kind));
    if (!picked) return { at, parent: p };
  }
  return { at, parent: undefined };
}

const nameOf = (name: ts.Node) => name.getText().replace(/^["']|["']$/g, "");

function isShown(node: ts.Node): boolean {
  const { at, parent } = usePlace(node);
  if (!parent) return false;
  if (ts.isJsxExpression(parent)) {
    const owner = parent.parent;
    if (ts.isJsxAttribute(owner)) return shownNames.has(nameOf(owner.name));
    return ts.isJsxElement(owner) || ts.isJsxFragment(owner);
  }
  if (ts.isJsxAttribute(parent)) return shownNames.has(nameOf(parent.name));
  if (ts.isPropertyAssignment(parent)) return parent.initializer === at && shownNames.has(nameOf(parent.name));
  if (ts.isCallExpression(parent)) return parent.arguments[0] === at && shownCalls.test(parent.expression.getText());
  return false;
}

// "…{0}…".replace(…): the filled text is no catalogue key, so it would never be translated.
const filledRaw = (node: ts.Node) =>
  ts.isPropertyAccessExpression(node.parent) && node.parent.expression === node && node.parent.name.text === "replace";

const known = (key: string) => ltToEn.has(key) || directTexts.includes(key) || lintAllowed.has(key) || sameInEveryLanguage.has(key) || key.includes("@") || textPatterns.some(([pattern]) => pattern.test(key));

export function lintSource(fileName: string, text: string): string[] {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, fileName.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const problems: string[] = [];
  const report = (node: ts.Node, problem: string) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart());
    problems.push(`${fileName}:${line + 1}: ${problem}`);
  };
  const check = (node: ts.Node, value: string, shown: boolean) => {
    const key = normalizeText(value);
    if (key === "" || known(key)) return;
    if (lithuanian.test(key) || (shown && /\p{L}/u.test(key))) report(node, `not in the catalogue: ${JSON.stringify(key)}`);
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node)) check(node, node.text, true);
    else if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      check(node, node.text, isShown(node));
      if (/\{[01]\}/.test(node.text) && ltToEn.has(normalizeText(node.text)) && filledRaw(node))
        report(node, `filled before translation: ${JSON.stringify(node.text)}`);
    } else if (ts.isTemplateExpression(node)) {
      // A text with variable parts is fine when the translator's patterns cover it whole.
      const sample = node.head.text + node.templateSpans.map((span) => `0${span.literal.text}`).join("");
      if (textPatterns.some(([pattern]) => pattern.test(normalizeText(sample)))) return;
      check(node.head, node.head.text, false);
      for (const span of node.templateSpans) check(span.literal, span.literal.text, false);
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
