// Spelling marks from the core's dictionaries, drawn as a named text highlight, and their menu.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

import { api } from "../api";
import { addOwnWord, checkDelayMs, differingMiddle, occurrences, ownWords, wordPattern, wordsToCheck } from "./words";

const highlightName = "bq-spell";

interface HighlightRegistry {
  set(name: string, value: unknown): void;
  delete(name: string): void;
}
const registry = (): HighlightRegistry | null => (globalThis.CSS as unknown as { highlights?: HighlightRegistry })?.highlights ?? null;
const HighlightCtor = (globalThis as unknown as { Highlight?: new (...r: Range[]) => unknown }).Highlight;

function caretOf(): { node: Node; offset: number } | null {
  const sel = document.getSelection();
  return sel && sel.rangeCount > 0 && sel.isCollapsed && sel.anchorNode ? { node: sel.anchorNode, offset: sel.anchorOffset } : null;
}

interface MenuState {
  x: number;
  y: number;
  word: string;
  range: Range;
  suggestions: string[] | null;
}

export function useSpellCheck(editor: React.RefObject<HTMLElement | null>, text: string, enabled: boolean) {
  const [lang, setLang] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const bad = useRef<Set<string>>(new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const asked = useRef("");
  const supported = enabled && registry() !== null && HighlightCtor !== undefined;

  const mark = useCallback(() => {
    const root = editor.current;
    const reg = registry();
    if (!root || !reg || !HighlightCtor) return;
    const ranges = occurrences(root, bad.current, caretOf()).map((o) => {
      const r = document.createRange();
      r.setStart(o.node, o.start);
      r.setEnd(o.node, o.end);
      return r;
    });
    if (ranges.length === 0) reg.delete(highlightName);
    else reg.set(highlightName, new HighlightCtor(...ranges));
  }, [editor]);

  useEffect(() => {
    if (!supported) return;
    const timer = setTimeout(() => {
      const words = wordsToCheck(text, ownWords());
      if (words.length === 0) {
        bad.current = new Set();
        mark();
        return;
      }
      api.spellCheck(words).then(
        (result) => {
          bad.current = new Set(Array.isArray(result.bad) ? (result.bad as string[]) : []);
          if (typeof result.lang === "string" && result.lang) setLang(result.lang);
          mark();
        },
        () => undefined,
      );
    }, checkDelayMs);
    return () => clearTimeout(timer);
  }, [text, supported, round, mark]);

  useEffect(() => () => registry()?.delete(highlightName), []);

  const onContextMenu = useCallback(
    (e: React.MouseEvent) => {
      if (!supported) return;
      const range = document.caretRangeFromPoint?.(e.clientX, e.clientY);
      const node = range?.startContainer;
      if (!range || node?.nodeType !== Node.TEXT_NODE) return;
      const value = node.nodeValue ?? "";
      const hit = [...value.matchAll(wordPattern)].find((m) => m.index <= range.startOffset && range.startOffset <= m.index + m[0].length);
      if (!hit || !bad.current.has(hit[0])) return;
      e.preventDefault();
      const wordRange = document.createRange();
      wordRange.setStart(node, hit.index);
      wordRange.setEnd(node, hit.index + hit[0].length);
      const x = Math.min(e.clientX, window.innerWidth - 270);
      const y = Math.min(e.clientY, window.innerHeight - 260);
      asked.current = hit[0];
      setMenu({ x, y, word: hit[0], range: wordRange, suggestions: null });
      api.spellSuggest(hit[0], lang ?? "").then(
        (list) => asked.current === hit[0] && setMenu((m) => (m && m.word === hit[0] ? { ...m, suggestions: list } : m)),
        () => asked.current === hit[0] && setMenu((m) => (m && m.word === hit[0] ? { ...m, suggestions: [] } : m)),
      );
    },
    [supported, lang],
  );

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== "Escape") return;
      if (e.type === "mousedown" && (e.target as Element).closest?.("[data-spell-menu]")) return;
      setMenu(null);
    };
    window.addEventListener("mousedown", close);
    window.addEventListener("keydown", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("mousedown", close);
      window.removeEventListener("keydown", close);
      window.removeEventListener("blur", close);
    };
  }, [menu]);

  const pick = (m: MenuState, suggestion: string) => {
    setMenu(null);
    if (m.range.toString() !== m.word) return;
    editor.current?.focus();
    // Only the differing middle is replaced, through the editing commands, so Ctrl+Z undoes it;
    // with nothing in common that middle is the whole word.
    const { prefix, suffix } = differingMiddle(m.word, suggestion);
    const sel = document.getSelection()!;
    const start = m.range.startOffset;
    const r = document.createRange();
    r.setStart(m.range.startContainer, start + prefix);
    r.setEnd(m.range.startContainer, start + m.word.length - suffix);
    sel.removeAllRanges();
    sel.addRange(r);
    const middle = suggestion.slice(prefix, suggestion.length - suffix);
    document.execCommand(middle === "" ? "delete" : "insertText", false, middle);
  };

  const menuElement: ReactNode = menu && (
    <div
      data-spell-menu
      role="menu"
      className="fixed z-50 min-w-44 rounded-md border border-border bg-popover p-1 text-sm shadow-md"
      style={{ left: menu.x, top: menu.y }}
    >
      {menu.suggestions === null ? (
        <div className="px-2 py-1 text-muted-foreground">Ieškoma…</div>
      ) : menu.suggestions.length === 0 ? (
        <div className="px-2 py-1 text-muted-foreground">Pasiūlymų nėra</div>
      ) : (
        menu.suggestions.map((s) => (
          <button key={s} type="button" role="menuitem" data-raw className="block w-full rounded px-2 py-1 text-left hover:bg-accent" onClick={() => pick(menu, s)}>
            {s}
          </button>
        ))
      )}
      <div className="my-1 h-px bg-border" />
      <button
        type="button"
        role="menuitem"
        className="block w-full rounded px-2 py-1 text-left hover:bg-accent"
        onClick={() => {
          addOwnWord(menu.word);
          setMenu(null);
          setRound((n) => n + 1);
        }}
      >
        Įtraukti į žodyną
      </button>
    </div>
  );

  return { onContextMenu, menu: menuElement, lang };
}
