// A mail's style sheet may only reach its own wrapper: page-level selectors point at it, host selectors at nothing.

export function rewriteSelector(selector: string): string {
  return selector
    .replace(/:host-context\([^)]*\)/gi, ":not(*)")
    .replace(/:host(?:\([^)]*\))?/gi, ":not(*)")
    .replace(/(^|[\s,{>+~(])(?:html|body)(?=[\s,{.#:[>+~)]|$)/gi, "$1.bq-root")
    .replace(/\.bq-root(?:(?:\s*>\s*|\s+)\.bq-root)+/g, ".bq-root");
}

type RuleList = { cssRules: CSSRuleList; deleteRule(i: number): void };

// A rule whose rewritten selector the CSSOM refuses is dropped rather than left reaching the page.
export function rewriteSheetSelectors(list: RuleList): void {
  for (let i = list.cssRules.length - 1; i >= 0; i--) {
    const rule = list.cssRules[i];
    const styleRule = rule as CSSStyleRule;
    if (typeof styleRule.selectorText === "string") {
      const want = rewriteSelector(styleRule.selectorText);
      if (want !== styleRule.selectorText) {
        styleRule.selectorText = want;
        if (styleRule.selectorText !== want) {
          list.deleteRule(i);
          continue;
        }
      }
    }
    if ((rule as unknown as Partial<RuleList>).cssRules) rewriteSheetSelectors(rule as unknown as RuleList);
  }
}

export const sheetText = (list: RuleList): string => Array.from(list.cssRules, (r) => r.cssText).join("\n");

// The sheet of a style element's text through the CSSOM, whose parse resolves escapes; null where unsupported.
export function parseSheet(text: string): CSSStyleSheet | null {
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(text);
    return sheet;
  } catch {
    return null;
  }
}

export const bgcolorAllowed = (value: string): boolean => /^[A-Za-z0-9#(),.% ]+$/.test(value);
