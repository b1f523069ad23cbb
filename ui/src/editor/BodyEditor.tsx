// The message body editor: a formatted editable area whose canonical value is the plain text model.
import { forwardRef, startTransition, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";

import type { StoredImage } from "../core/draftKeys";
import { toast } from "../core/toast";
import { usePrefs } from "../core/prefs";
import { uiLang } from "../core/i18n";
import { perfLog } from "../lang";
import { useSpellCheck } from "../spell/SpellCheck";
import { applyBoundedChange } from "./applySpans";
import { exportHtml, hasWebAddress, linkHref, webAddress } from "./exportHtml";
import { FormatBar, type FormatBarHandle } from "./FormatBar";
import { SelectionRewriteMenu } from "./SelectionRewriteMenu";
import { baseImageName, imageFromFile, uniqueName } from "./images";
import { replaceEmoticon, restoreEmoticon, typedInsertion, type EmoticonUndo } from "./emoticonInput";
import { linkTypedAddress } from "./typedLink";
import { sanitizeLoaded } from "../core/sanitize";
import { displayWidth, domToText, escapeHtml, hasFormatting, imageElementHtml, sameApartFromAddresses, textToHtml } from "./textModel";

export interface BodyEditorHandle {
  focus(): void;
  insertFiles(files: File[]): Promise<void>;
  insertText(text: string): void;
  insertQuote(text: string): void;
}

export interface BodyEditorProps {
  id?: string;
  value: string;
  onChange: (text: string) => void;
  // Called synchronously on every change, before the low-priority update: the local copy is written here.
  onInput?: (text: string, html: string) => void;
  images: StoredImage[];
  setImages: (next: StoredImage[] | ((prev: StoredImage[]) => StoredImage[])) => void;
  placeholder?: string;
  html?: string;
  onHtml?: (html: string) => void;
  toolbar?: boolean;
  className?: string;
}

const recentLimit = 50;
// How long typing pauses before the formatted export is brought up to date.
export const exportDelayMs = 200;
// Keys that may act on the message (shortcuts, leaving the field) before the next change. A modifier
// goes down before the key it modifies, so Ctrl+Enter already sees the message up to date.
const flushKeys = new Set(["Control", "Meta", "Alt", "AltGraph", "Tab"]);

function tokensToImages(root: Element, images: readonly StoredImage[]): void {
  if (images.length === 0) return;
  root.innerHTML = images.reduce((html, img) => html.split(escapeHtml(img.token)).join(imageElementHtml(img)), root.innerHTML);
}

function selectAll(area: HTMLElement): void {
  const range = document.createRange();
  range.selectNodeContents(area);
  const sel = document.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

export const BodyEditor = forwardRef<BodyEditorHandle, BodyEditorProps>(function BodyEditor(props, ref) {
  const { id, value, onChange, onInput, images, setImages, placeholder, html, onHtml, toolbar = true, className } = props;
  const { prefs } = usePrefs();
  const area = useRef<HTMLDivElement>(null);
  const bar = useRef<FormatBarHandle>(null);
  const emitted = useRef<{ text: string; html: string } | null>(null);
  const recent = useRef<string[]>([]);
  const loadedHtml = useRef<string | null>(null);
  const replacing = useRef(false);
  const caret = useRef<Range | null>(null);
  const emoticonUndo = useRef<EmoticonUndo | null>(null);
  const exportTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const imagesRef = useRef(images);
  imagesRef.current = images;
  const namesReading = useRef(new Set<string>());
  const [selected, setSelected] = useState<string | null>(null);
  const spell = useSpellCheck(area, value, prefs.spellcheck !== false);

  const publish = useCallback(
    (text: string, out: string) => {
      emitted.current = { text, html: out };
      // A deferred export repeats the text it follows; it counts once among the recent texts.
      if (recent.current[recent.current.length - 1] !== text) recent.current.push(text);
      if (recent.current.length > recentLimit) recent.current.shift();
      onInput?.(text, out);
      startTransition(() => {
        onChange(text);
        onHtml?.(out);
      });
    },
    [onChange, onHtml, onInput],
  );

  const cancelExport = () => {
    if (exportTimer.current !== null) clearTimeout(exportTimer.current);
    exportTimer.current = null;
  };

  const emit = useCallback(() => {
    cancelExport();
    const el = area.current;
    if (!el) return;
    const text = domToText(el);
    const out = onHtml ? exportHtml(el) : "";
    if (emitted.current && emitted.current.text === text && emitted.current.html === out) return;
    publish(text, out);
  }, [onHtml, publish]);

  // Typing: the text goes out at once, the formatted export (a walk and a sanitising pass over the
  // whole body) once typing pauses. Whatever may read the export first flushes it (see flushExport).
  const emitTyped = () => {
    const el = area.current;
    if (!el) return;
    if (!onHtml) return emit();
    const text = domToText(el);
    if (exportTimer.current !== null) clearTimeout(exportTimer.current);
    exportTimer.current = setTimeout(() => emitRef.current(), exportDelayMs);
    if (emitted.current?.text === text) return;
    publish(text, emitted.current?.html ?? "");
  };
  const emitRef = useRef(emit);
  emitRef.current = emit;
  const flushExport = () => {
    if (exportTimer.current !== null) emitRef.current();
  };

  // A page closed or hidden right after a key still stores the current export. A surface that goes away
  // without either has been left by a click or a key, which flushed already; its timer just stops.
  useEffect(() => {
    const flushHidden = () => document.visibilityState === "hidden" && flushExport();
    const flushLeaving = () => flushExport();
    window.addEventListener("pagehide", flushLeaving);
    document.addEventListener("visibilitychange", flushHidden);
    return () => {
      window.removeEventListener("pagehide", flushLeaving);
      document.removeEventListener("visibilitychange", flushHidden);
      cancelExport();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The model set from outside: echoes ignored, a formatted body loaded, other changes applied undoably.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const first = emitted.current === null;
    if (!first && value === emitted.current!.text) {
      recent.current = [];
      return;
    }
    if (!first && recent.current.includes(value)) return;
    const currentText = domToText(el);
    if (html && (first || (html !== loadedHtml.current && currentText.trim() === ""))) {
      loadedHtml.current = html;
      el.innerHTML = sanitizeLoaded(html);
      tokensToImages(el, imagesRef.current);
      const readBack = domToText(el);
      if (sameApartFromAddresses(readBack, value)) {
        emitted.current = { text: readBack, html: onHtml ? exportHtml(el) : "" };
        if (readBack.trim() !== value.trim()) {
          recent.current.push(value);
          onInput?.(readBack, emitted.current.html);
          onChange(readBack);
        }
        onHtml?.(emitted.current.html);
        return;
      }
      // A record stored while the export waited (a killed program) has its text a few keys ahead of
      // its formatting: those keys are applied inside the formatting rather than dropping it.
      const caughtUp = first ? applyBoundedChange(el, value) : null;
      if (caughtUp) {
        el.innerHTML = caughtUp.innerHTML;
        emitted.current = { text: value, html: onHtml ? exportHtml(el) : "" };
        onHtml?.(emitted.current.html);
        return;
      }
    }
    if (first) {
      el.innerHTML = textToHtml(value, imagesRef.current);
      emitted.current = { text: value, html: "" };
      return;
    }
    const changed = hasFormatting(el) ? applyBoundedChange(el, value) : null;
    const next = changed ? changed.innerHTML : textToHtml(value, imagesRef.current);
    replacing.current = true;
    let done = false;
    if (currentText !== "") {
      el.focus();
      selectAll(el);
      done = document.execCommand("insertHTML", false, next) && domToText(el) === value;
    }
    if (!done) el.innerHTML = next;
    replacing.current = false;
    const out = onHtml ? exportHtml(el) : "";
    emitted.current = { text: value, html: out };
    onHtml?.(out);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, html]);

  // Image elements follow the list's widths.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    for (const img of el.querySelectorAll<HTMLImageElement>("img[data-token]")) {
      const entry = images.find((i) => i.token === img.dataset.token);
      if (entry) img.width = displayWidth(entry);
    }
  }, [images]);

  const restoreCaret = () => {
    const el = area.current!;
    el.focus();
    const sel = document.getSelection()!;
    sel.removeAllRanges();
    if (caret.current && el.contains(caret.current.startContainer)) sel.addRange(caret.current);
    else {
      const r = document.createRange();
      r.selectNodeContents(el);
      r.collapse(false);
      sel.addRange(r);
    }
  };

  const insertFiles = async (files: File[]) => {
    // Names are taken at once, before any file is read, so an insertion still reading keeps its own.
    const taken = new Set([...imagesRef.current.map((i) => i.name), ...namesReading.current]);
    const named = files
      .filter((f) => f.type.startsWith("image/"))
      .map((file) => {
        const name = uniqueName(baseImageName(file.name, file.type), taken);
        taken.add(name);
        namesReading.current.add(name);
        return { file, name };
      });
    const added: StoredImage[] = [];
    for (const { file, name } of named) {
      try {
        added.push(await imageFromFile(file, name));
      } catch {
        toast.error(`Nepavyko įterpti „${file.name}“`);
      }
    }
    imagesRef.current = [...imagesRef.current, ...added];
    for (const { name } of named) namesReading.current.delete(name);
    if (added.length === 0) return;
    setImages((prev) => [...prev, ...added]);
    const el = area.current!;
    if (!el.contains(document.getSelection()?.anchorNode ?? null)) restoreCaret();
    else el.focus();
    for (const img of added) document.execCommand("insertHTML", false, `${imageElementHtml(img)}<br>`);
    emit();
  };

  useImperativeHandle(ref, () => ({
    focus: () => area.current?.focus(),
    insertFiles,
    insertText: (text: string) => {
      restoreCaret();
      document.execCommand("insertText", false, text);
      emit();
    },
    insertQuote: (text: string) => {
      if (text.trim() === "") return;
      restoreCaret();
      const sel = document.getSelection()!;
      const before = document.createRange();
      before.selectNodeContents(area.current!);
      before.setEnd(sel.getRangeAt(0).startContainer, sel.getRangeAt(0).startOffset);
      const head = before.toString();
      const br = head.trim() !== "" && !head.endsWith("\n") ? "<br>" : "";
      const quoted = escapeHtml(text.trim()).replace(/\n/g, "<br>");
      document.execCommand(
        "insertHTML",
        false,
        `${br}<blockquote style="margin: 0 0 0 0.8ex; border-left: 2px solid #ccc; padding-left: 1ex">${quoted}</blockquote><div><br></div>`,
      );
      emit();
    },
  }));

  useEffect(() => {
    const track = () => {
      const sel = document.getSelection();
      if (sel && sel.rangeCount > 0 && area.current?.contains(sel.anchorNode)) caret.current = sel.getRangeAt(0).cloneRange();
      bar.current?.refresh();
    };
    document.addEventListener("selectionchange", track);
    return () => document.removeEventListener("selectionchange", track);
  }, []);

  const emojiAuto = prefs.emojiAuto !== false;
  // The editor's own replacements do not count as the user's input.
  const quietly = <T,>(change: () => T): T => {
    replacing.current = true;
    try {
      return change();
    } finally {
      replacing.current = false;
    }
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const t0 = performance.now();
    const kind = e.key === "Enter" ? "enter" : e.key.length === 1 ? "char" : "other";
    const mod = e.ctrlKey || e.metaKey;
    // Escape may close the surface, whose handler reads the message as last rendered: with an export
    // waiting, the key comes again once the brought-up-to-date message has rendered.
    if (e.key === "Escape" && exportTimer.current !== null) {
      flushExport();
      e.preventDefault();
      e.stopPropagation();
      const again = new KeyboardEvent("keydown", { key: e.key, code: e.code, bubbles: true, cancelable: true });
      queueMicrotask(() => area.current?.dispatchEvent(again));
      return;
    }
    if (mod || flushKeys.has(e.key)) flushExport();
    const undo = emoticonUndo.current;
    emoticonUndo.current = null;
    if (e.key === "Backspace" && !mod && undo && quietly(() => restoreEmoticon(undo))) {
      e.preventDefault();
      emit();
    } else if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "k" && toolbar) {
      e.preventDefault();
      bar.current?.openLink();
    } else if (mod && e.shiftKey && (e.code === "Digit7" || e.code === "Digit8")) {
      e.preventDefault();
      document.execCommand(e.code === "Digit7" ? "insertOrderedList" : "insertUnorderedList");
      emit();
    } else if (e.key === " " && !mod) {
      quietly(linkTypedAddress);
    } else if (e.key === "Enter" && !mod) {
      quietly(linkTypedAddress);
      if (emojiAuto) quietly(() => replaceEmoticon("enter"));
      const inList = (document.getSelection()?.anchorNode?.parentElement ?? null)?.closest("li");
      if (!(inList && !e.shiftKey)) {
        e.preventDefault();
        document.execCommand("insertLineBreak");
        emit();
      }
    }
    perfLog.record("key", kind, performance.now() - t0);
    requestAnimationFrame(() => requestAnimationFrame(() => perfLog.record("paint", kind, performance.now() - t0)));
  };

  const onPaste = (e: React.ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    const files = [...e.clipboardData.files].filter((f) => f.type.startsWith("image/"));
    if (files.length > 0) return void insertFiles(files);
    const text = e.clipboardData.getData("text/plain");
    const sel = document.getSelection();
    const single = /^\s*(?:https?:\/\/|www\.)\S+\s*$/.test(text);
    if (single && sel && !sel.isCollapsed) document.execCommand("createLink", false, linkHref(text.trim()));
    else if (hasWebAddress(text)) {
      const linked = escapeHtml(text)
        .replace(webAddress, (a) => `<a href="${linkHref(a)}">${a}</a>`)
        .replace(/\n/g, "<br>");
      document.execCommand("insertHTML", false, linked);
    } else document.execCommand("insertText", false, text);
    emit();
  };

  const onDrop = (e: React.DragEvent<HTMLDivElement>) => {
    const files = [...e.dataTransfer.files].filter((f) => f.type.startsWith("image/"));
    if (files.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    const at = document.caretRangeFromPoint?.(e.clientX, e.clientY);
    if (at) caret.current = at;
    restoreCaret();
    void insertFiles(files);
  };

  const onClick = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    for (const img of area.current?.querySelectorAll("img[data-sel]") ?? []) img.removeAttribute("data-sel");
    if (target.tagName === "IMG" && target.dataset.token) {
      target.setAttribute("data-sel", "");
      setSelected(target.dataset.token);
    } else setSelected(null);
  };

  const chosen = selected ? images.find((i) => i.token === selected) : undefined;
  const setWidth = (width: number) => setImages((prev) => prev.map((i) => (i.token === selected ? { ...i, width } : i)));

  return (
    <div className={className}>
      {toolbar && <FormatBar ref={bar} area={area} onChange={emit} />}
      {chosen && (
        <div className="flex flex-wrap items-center gap-1 py-1 text-xs" data-image-size>
          <span>Paveikslėlio dydis:</span>
          {(
            [
              ["Mažas", 240],
              ["Vidutinis", 480],
              ["Didelis", 800],
            ] as const
          )
            .filter(([, w]) => w < chosen.w)
            .map(([label, w]) => (
              <button key={label} type="button" className={displayWidth(chosen) === w ? "font-semibold underline" : ""} onClick={() => setWidth(w)}>
                {label}
              </button>
            ))}
          <button type="button" className={displayWidth(chosen) === chosen.w ? "font-semibold underline" : ""} onClick={() => setWidth(0)}>
            Originalas
          </button>
          <button
            type="button"
            onClick={() => {
              area.current?.querySelector(`img[data-sel]`)?.remove();
              setSelected(null);
              emit();
            }}
          >
            Pašalinti
          </button>
        </div>
      )}
      <div
        ref={area}
        id={id}
        className="body-editor min-h-[200px] whitespace-pre-wrap break-words rounded-md border border-input bg-background p-3 text-[13.5px] outline-none focus:ring-1 focus:ring-ring"
        role="textbox"
        aria-multiline="true"
        contentEditable
        suppressContentEditableWarning
        spellCheck={false}
        lang={spell.lang ?? uiLang}
        data-placeholder={placeholder}
        onInput={(e) => {
          if (replacing.current) return;
          if (emojiAuto && typedInsertion(e.nativeEvent)) emoticonUndo.current = quietly(() => replaceEmoticon("typed"));
          emitTyped();
        }}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onDrop={onDrop}
        onDragOver={(e) => [...e.dataTransfer.items].some((i) => i.type.startsWith("image/")) && e.preventDefault()}
        onClick={onClick}
        onBlur={() => {
          flushExport();
          setTimeout(() => document.activeElement !== area.current && setSelected(null), 150);
        }}
        onContextMenu={spell.onContextMenu}
      />
      {spell.menu}
      <SelectionRewriteMenu area={area} fullText={() => (area.current ? domToText(area.current) : "")} onChange={emit} />
    </div>
  );
});
