// The AI menu over a selection in the editor: the answer replaces the selection undoably.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { api } from "../api";
import { useAiReady } from "../core/aiReady";
import { errorText } from "../core/format";
import { toast } from "../core/toast";
import { escapeHtml } from "./textModel";

const actions: [string, string][] = [
  ["Pagerinti", "improve"],
  ["Ištaisyti klaidas", "fix"],
  ["Trumpiau", "shorter"],
  ["Išsamiau", "longer"],
  ["Formaliau", "formal"],
  ["Draugiškiau", "friendly"],
];

interface Anchor {
  x: number;
  y: number;
  below: boolean;
  range: Range;
}

export function SelectionRewriteMenu({ area, fullText, onChange }: { area: React.RefObject<HTMLElement | null>; fullText: () => string; onChange: () => void }) {
  const ai = useAiReady();
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [custom, setCustom] = useState("");
  const working = useRef(false);

  useEffect(() => {
    if (!ai.ready) return;
    const follow = () => {
      if (working.current) return;
      const sel = document.getSelection();
      const el = area.current;
      if (!sel || sel.rangeCount === 0 || sel.isCollapsed || !el?.contains(sel.anchorNode) || sel.toString().replace(/\s/g, "").length < 2) {
        setAnchor(null);
        setOpen(false);
        return;
      }
      const range = sel.getRangeAt(0);
      const box = range.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) return setAnchor(null);
      const below = box.top < 60;
      setAnchor({ x: box.left + box.width / 2, y: below ? box.bottom + 4 : box.top - 4, below, range: range.cloneRange() });
    };
    const hide = () => !working.current && (setAnchor(null), setOpen(false));
    document.addEventListener("selectionchange", follow);
    window.addEventListener("scroll", hide, true);
    return () => {
      document.removeEventListener("selectionchange", follow);
      window.removeEventListener("scroll", hide, true);
    };
  }, [ai.ready, area]);

  if (!ai.ready || !anchor) return null;

  const run = async (action: string, instruction = "") => {
    const part = anchor.range.toString();
    setBusy(true);
    try {
      const answer = await api.rewritePart(part, action, instruction, fullText());
      if (answer.trim() !== "") {
        area.current?.focus();
        const sel = document.getSelection()!;
        sel.removeAllRanges();
        sel.addRange(anchor.range);
        document.execCommand("insertHTML", false, escapeHtml(answer).replace(/\n/g, "<br>"));
        onChange();
        toast.success("AI pakeitė pažymėtą tekstą", { description: "Ankstesnį tekstą grąžinsi su ⌘Z" });
      }
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setBusy(false);
      setOpen(false);
      working.current = false;
      setAnchor(null);
    }
  };

  return (
    <div
      className="fixed z-40 -translate-x-1/2 rounded-md border border-border bg-popover text-sm shadow-md"
      style={{ left: anchor.x, top: anchor.y, transform: `translate(-50%, ${anchor.below ? "0" : "-100%"})` }}
      onMouseDown={(e) => {
        working.current = true;
        if ((e.target as Element).tagName !== "INPUT") e.preventDefault();
      }}
      data-rewrite-menu
    >
      {!open ? (
        <button type="button" className="flex items-center gap-1 px-2 py-1" onClick={() => setOpen(true)}>
          <Sparkles className="size-3" /> AI pažymėtam tekstui
        </button>
      ) : busy ? (
        <div className="px-2 py-1">AI rašo…</div>
      ) : (
        <div className="w-56 p-1">
          {actions.map(([label, action]) => (
            <button key={action} type="button" className="block w-full rounded px-2 py-1 text-left hover:bg-accent" onClick={() => void run(action)}>
              {label}
            </button>
          ))}
          <input
            className="mt-1 w-full rounded border border-input px-2 py-1 text-xs"
            placeholder="Savo nurodymas ir Enter…"
            value={custom}
            onChange={(e) => setCustom(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && custom.trim()) void run("custom", custom.trim());
              if (e.key === "Escape") {
                working.current = false;
                setOpen(false);
              }
            }}
          />
        </div>
      )}
    </div>
  );
}
