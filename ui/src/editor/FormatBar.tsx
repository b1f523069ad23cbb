// The formatting toolbar: the web view's editing commands, so every change undoes with Ctrl+Z.
import { Bold, IndentDecrease, IndentIncrease, Italic, Link, List, ListOrdered, Redo2, RemoveFormatting, Strikethrough, Underline, Undo2 } from "lucide-react";
import { forwardRef, useImperativeHandle, useRef, useState } from "react";

import { Button, cn, Tip } from "../core/components";
import { normalizeLink } from "./exportHtml";

export interface FormatBarHandle {
  openLink(): void;
  refresh(): void;
}

const fonts: [string, string][] = [
  ["Sans Serif", "Arial, Helvetica, sans-serif"],
  ["Serif", "Georgia, 'Times New Roman', serif"],
  ["Fiksuoto pločio", "'Courier New', monospace"],
  ["Verdana", "Verdana"],
  ["Tahoma", "Tahoma"],
  ["Trebuchet MS", "Trebuchet MS"],
  ["Garamond", "Garamond"],
];
const sizes: [string, string][] = [
  ["Mažas", "1"],
  ["Normalus", "3"],
  ["Didelis", "4"],
  ["Labai didelis", "6"],
];
export const palette = [
  "#000000 #444444 #666666 #999999 #cccccc #eeeeee #f3f3f3 #ffffff",
  "#ff0000 #ff9900 #ffff00 #00ff00 #00ffff #4a86e8 #0000ff #9900ff",
  "#cc0000 #e69138 #f1c232 #6aa84f #45818e #3c78d8 #3d85c6 #674ea7",
  "#990000 #b45f06 #bf9000 #38761d #134f5c #1155cc #0b5394 #351c75",
].flatMap((row) => row.split(" "));

const toggles = ["bold", "italic", "underline", "strikeThrough", "insertOrderedList", "insertUnorderedList"] as const;

export const FormatBar = forwardRef<FormatBarHandle, { area: React.RefObject<HTMLDivElement | null>; onChange: () => void }>(function FormatBar({ area, onChange }, ref) {
  const saved = useRef<Range | null>(null);
  const [pressed, setPressed] = useState<Set<string>>(new Set());
  const [link, setLink] = useState<{ text: string; href: string; selection: boolean } | null>(null);
  const frame = useRef(0);

  const restore = () => {
    const el = area.current;
    if (!el) return;
    el.focus();
    const sel = document.getSelection()!;
    if (saved.current && el.contains(saved.current.startContainer)) {
      sel.removeAllRanges();
      sel.addRange(saved.current);
    } else if (!el.contains(sel.anchorNode)) {
      const r = document.createRange();
      r.selectNodeContents(el);
      r.collapse(false);
      sel.removeAllRanges();
      sel.addRange(r);
    }
  };
  const save = () => {
    const sel = document.getSelection();
    saved.current = sel && sel.rangeCount > 0 && area.current?.contains(sel.anchorNode) ? sel.getRangeAt(0).cloneRange() : null;
  };
  const run = (command: string, value?: string) => {
    restore();
    document.execCommand(command, false, value);
    if (command === "fontSize" && value === "3") {
      for (const font of area.current?.querySelectorAll("font[size='3']") ?? []) {
        if (font.attributes.length === 1) font.replaceWith(...font.childNodes);
        else font.removeAttribute("size");
      }
    }
    onChange();
  };

  useImperativeHandle(ref, () => ({
    openLink: () => {
      save();
      const sel = document.getSelection();
      const at = sel?.anchorNode?.parentElement?.closest("a");
      setLink({ text: "", href: at?.getAttribute("href") ?? "", selection: Boolean(sel && !sel.isCollapsed) });
    },
    refresh: () => {
      cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => setPressed(new Set(toggles.filter((c) => document.queryCommandState(c)))));
    },
  }));

  const tool = (label: string, command: string, icon: React.ReactNode) => (
    <Tip label={label} key={command}>
      <Button size="icon-sm" variant="ghost" aria-label={label} aria-pressed={pressed.has(command)} className={cn(pressed.has(command) && "bg-accent")} onMouseDown={(e) => e.preventDefault()} onClick={() => run(command)}>
        {icon}
      </Button>
    </Tip>
  );

  const applyLink = () => {
    if (!link) return;
    const href = normalizeLink(link.href);
    restore();
    if (link.selection) document.execCommand("createLink", false, href);
    else {
      const a = document.createElement("a");
      a.href = href;
      a.textContent = link.text.trim() || link.href.trim();
      document.execCommand("insertHTML", false, `${a.outerHTML}\u200b`);
    }
    setLink(null);
    onChange();
  };

  return (
    <div className="flex flex-wrap items-center gap-0.5 border-b border-border pb-1" data-format-bar onMouseDown={save}>
      {tool("Atšaukti (⌘Z)", "undo", <Undo2 className="size-4" />)}
      {tool("Pakartoti (⌘⇧Z)", "redo", <Redo2 className="size-4" />)}
      <select aria-label="Šriftas" className="h-7 rounded border-none bg-transparent text-xs" value="" onChange={(e) => run("fontName", e.currentTarget.value)}>
        <option value="">Sans Serif</option>
        {fonts.map(([name, family]) => (
          <option key={name} value={family} style={{ fontFamily: family }}>
            {name}
          </option>
        ))}
      </select>
      <select aria-label="Dydis" className="h-7 rounded border-none bg-transparent text-xs" value="" onChange={(e) => run("fontSize", e.currentTarget.value)}>
        <option value="">Dydis</option>
        {sizes.map(([name, size]) => (
          <option key={size} value={size}>
            {name}
          </option>
        ))}
      </select>
      {tool("Paryškinti (⌘B)", "bold", <Bold className="size-4" />)}
      {tool("Kursyvas (⌘I)", "italic", <Italic className="size-4" />)}
      {tool("Pabraukti (⌘U)", "underline", <Underline className="size-4" />)}
      <details className="relative">
        <summary className="cursor-pointer list-none px-1 text-xs" title="Teksto spalva">
          A
        </summary>
        <div className="absolute z-20 flex gap-2 rounded border border-border bg-popover p-2 shadow">
          {(
            [
              ["Fono spalva", "hiliteColor"],
              ["Teksto spalva", "foreColor"],
            ] as const
          ).map(([title, command]) => (
            <div key={command}>
              <div className="mb-1 text-xs">{title}</div>
              <div className="grid grid-cols-8 gap-0.5">
                {palette.map((c) => (
                  <button key={c} type="button" aria-label={c} className="size-4 rounded-sm border border-black/10" style={{ background: c }} onMouseDown={(e) => e.preventDefault()} onClick={() => run(command, c)} />
                ))}
              </div>
            </div>
          ))}
        </div>
      </details>
      <select aria-label="Lygiuoti" className="h-7 rounded border-none bg-transparent text-xs" value="" onChange={(e) => run(e.currentTarget.value)}>
        <option value="">Lygiuoti</option>
        <option value="justifyLeft">Lygiuoti kairėje</option>
        <option value="justifyCenter">Centruoti</option>
        <option value="justifyRight">Lygiuoti dešinėje</option>
      </select>
      {tool("Numeruotas sąrašas", "insertOrderedList", <ListOrdered className="size-4" />)}
      {tool("Sąrašas su ženkleliais", "insertUnorderedList", <List className="size-4" />)}
      {tool("Mažinti įtrauką", "outdent", <IndentDecrease className="size-4" />)}
      {tool("Didinti įtrauką", "indent", <IndentIncrease className="size-4" />)}
      {tool("Perbraukti", "strikeThrough", <Strikethrough className="size-4" />)}
      <Tip label="Įterpti nuorodą (⌘K)">
        <Button size="icon-sm" variant="ghost" aria-label="Įterpti nuorodą (⌘K)" onMouseDown={(e) => e.preventDefault()} onClick={() => (save(), setLink({ text: "", href: "", selection: !(document.getSelection()?.isCollapsed ?? true) }))}>
          <Link className="size-4" />
        </Button>
      </Tip>
      <Tip label="Pašalinti formatavimą">
        <Button size="icon-sm" variant="ghost" aria-label="Pašalinti formatavimą" onMouseDown={(e) => e.preventDefault()} onClick={() => (run("removeFormat"), run("unlink"))}>
          <RemoveFormatting className="size-4" />
        </Button>
      </Tip>
      {link && (
        <form
          className="flex w-full items-center gap-1 pt-1"
          data-link-form
          onSubmit={(e) => {
            e.preventDefault();
            if (link.href.trim()) applyLink();
          }}
        >
          {!link.selection && (
            <input className="h-7 flex-1 rounded border border-input px-2 text-xs" placeholder="Nuorodos tekstas" value={link.text} onChange={(e) => setLink({ ...link, text: e.currentTarget.value })} />
          )}
          <input autoFocus className="h-7 flex-1 rounded border border-input px-2 text-xs" placeholder="https://…" value={link.href} onChange={(e) => setLink({ ...link, href: e.currentTarget.value })} onKeyDown={(e) => e.key === "Escape" && setLink(null)} />
          <Button size="sm" type="submit" disabled={link.href.trim() === ""}>
            OK
          </Button>
        </form>
      )}
    </div>
  );
});
