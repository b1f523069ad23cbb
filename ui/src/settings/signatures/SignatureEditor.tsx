// A small visual HTML editor for one signature: paste from other mail programs, images, sizes and links.
import { Bold, Code, ImagePlus, Italic, Link, Underline } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { api } from "../../api";
import { Button, cn } from "../../core/components";
import { imageLinkPlaceholder } from "../../core/i18n";
import { inputClass } from "../widgets";
import { clampWidth, clipboardOf, hasUnfetchedImage, linkAddress, pastedSignatureHtml, readDataUrl, sanitizeSignatureHtml, setSignatureStyle } from "./signatureHtml";

const fonts = [
  ["Arial", "Arial, Helvetica, sans-serif"],
  ["Aptos", "Aptos, Calibri, Arial, sans-serif"],
  ["Calibri", "Calibri, Arial, sans-serif"],
  ["Helvetica", "Helvetica, Arial, sans-serif"],
  ["Verdana", "Verdana, Geneva, sans-serif"],
  ["Georgia", "Georgia, serif"],
];
const sizes = [
  ["Mažas", "12px"],
  ["Normalus", "13px"],
  ["Didesnis", "14px"],
  ["Didelis", "16px"],
];
const imageSizes = [
  ["Mažas", 60],
  ["Vidutinis", 100],
  ["Didelis", 150],
] as const;

export function SignatureEditor({ value, onChange }: { value: string; onChange: (html: string) => void }) {
  const area = useRef<HTMLDivElement>(null);
  const emitted = useRef<string | null>(null);
  const range = useRef<Range | null>(null);
  const [mode, setMode] = useState<"visual" | "code">("visual");
  const [warning, setWarning] = useState("");
  const [image, setImage] = useState<{ el: HTMLImageElement; width: number; link: string } | null>(null);
  const [linkOpen, setLinkOpen] = useState(false);
  const [linkText, setLinkText] = useState("");
  const fileRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (mode !== "visual" || !area.current) return;
    if (value !== emitted.current || area.current.innerHTML === "") {
      area.current.innerHTML = sanitizeSignatureHtml(value);
      emitted.current = value;
    }
  }, [value, mode]);

  const emit = () => {
    const el = area.current;
    if (!el) return;
    const selected = el.querySelector("[data-sel]");
    selected?.removeAttribute("data-sel");
    let html = el.innerHTML;
    selected?.setAttribute("data-sel", "");
    if (html === "<br>") html = "";
    emitted.current = html;
    setWarning(hasUnfetchedImage(html) ? "Kai kurių paveikslėlių nepavyko paimti – nukopijuok patį paveikslėlį (Copy Image) ir įklijuok." : "");
    onChange(html);
  };
  const keepRange = () => {
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0 && area.current?.contains(sel.anchorNode)) range.current = sel.getRangeAt(0).cloneRange();
  };
  const restoreRange = () => {
    const sel = window.getSelection();
    if (range.current && sel) {
      sel.removeAllRanges();
      sel.addRange(range.current);
    } else area.current?.focus();
  };
  const command = (name: string, arg?: string) => {
    restoreRange();
    document.execCommand(name, false, arg);
    emit();
  };
  const wholeStyle = (property: "font-family" | "font-size", v: string) => {
    if (!v) return;
    const html = setSignatureStyle(value, property, v);
    if (area.current) area.current.innerHTML = html;
    emitted.current = html;
    onChange(html);
  };
  const selectImage = (img: HTMLImageElement | null) => {
    area.current?.querySelectorAll("[data-sel]").forEach((x) => x.removeAttribute("data-sel"));
    if (!img) return setImage(null);
    img.setAttribute("data-sel", "");
    setImage({ el: img, width: Math.round(img.getBoundingClientRect().width || img.width), link: img.closest("a")?.getAttribute("href") ?? "" });
  };
  const setWidth = (n: number) => {
    if (!image) return;
    const w = clampWidth(n);
    image.el.setAttribute("width", String(w));
    image.el.removeAttribute("height");
    image.el.style.width = `${w}px`;
    image.el.style.height = "auto";
    image.el.style.removeProperty("max-width");
    setImage({ ...image, width: w });
    emit();
  };
  const setLink = (text: string) => {
    if (!image) return;
    const href = linkAddress(text);
    const a = image.el.closest("a");
    if (!href) {
      if (a && a.childNodes.length === 1) a.replaceWith(image.el);
      else a?.removeAttribute("href");
    } else if (a) a.setAttribute("href", href);
    else {
      const link = document.createElement("a");
      link.href = href;
      link.target = "_blank";
      image.el.replaceWith(link);
      link.appendChild(image.el);
    }
    setImage({ ...image, link: href });
    emit();
  };

  return (
    <div className="space-y-2" data-signature-editor>
      <div className="flex flex-wrap items-center gap-1">
        {mode === "visual" && (
          <>
            {[
              ["bold", "Paryškinti", Bold],
              ["italic", "Kursyvas", Italic],
              ["underline", "Pabraukti", Underline],
            ].map(([name, label, Icon]) => {
              const I = Icon as typeof Bold;
              return (
                <Button key={name as string} size="icon-sm" variant="ghost" aria-label={label as string} title={label as string} onMouseDown={(e) => e.preventDefault()} onClick={() => command(name as string)}>
                  <I />
                </Button>
              );
            })}
            <select aria-label="Šriftas visam parašui" title="Šriftas visam parašui" value="" onChange={(e) => wholeStyle("font-family", e.currentTarget.value)} className={cn(inputClass, "w-28")}>
              <option value="">Šriftas</option>
              {fonts.map(([label, v]) => (
                <option key={v} value={v} data-raw>
                  {label}
                </option>
              ))}
            </select>
            <select aria-label="Dydis visam parašui" title="Dydis visam parašui" data-size-select value="" onChange={(e) => wholeStyle("font-size", e.currentTarget.value)} className={cn(inputClass, "w-28")}>
              <option value="">Dydis</option>
              {sizes.map(([label, v]) => (
                <option key={v} value={v}>
                  {label}
                </option>
              ))}
            </select>
            <Button size="icon-sm" variant="ghost" aria-label="Nuoroda" title="Nuoroda" onMouseDown={(e) => e.preventDefault()} onClick={() => setLinkOpen(!linkOpen)}>
              <Link />
            </Button>
            <Button size="icon-sm" variant="ghost" aria-label="Įdėti paveikslėlį" title="Įdėti paveikslėlį" onClick={() => fileRef.current?.click()}>
              <ImagePlus />
            </Button>
            <input
              ref={fileRef}
              type="file"
              accept="image/*"
              className="hidden"
              onChange={async (e) => {
                const file = e.currentTarget.files?.[0];
                e.currentTarget.value = "";
                if (!file) return;
                const src = await readDataUrl(file).catch(() => null);
                if (!src) return;
                restoreRange();
                document.execCommand("insertHTML", false, `<img src="${src}" style="max-width:200px">`);
                emit();
              }}
            />
          </>
        )}
        <Button size="sm" variant="ghost" className="ml-auto" onClick={() => setMode(mode === "visual" ? "code" : "visual")}>
          <Code />
          {mode === "visual" ? "HTML kodas" : "Redaktorius"}
        </Button>
      </div>
      {linkOpen && mode === "visual" && (
        <div className="flex gap-2">
          <input value={linkText} placeholder="https://…" onChange={(e) => setLinkText(e.currentTarget.value)} className={inputClass} />
          <Button
            size="sm"
            onClick={() => {
              const t = linkText.trim();
              if (t) command("createLink", /^(https?:|mailto:|tel:)/i.test(t) ? t : `https://${t}`);
              setLinkText("");
              setLinkOpen(false);
            }}
          >
            OK
          </Button>
        </div>
      )}
      {mode === "visual" ? (
        <div
          ref={area}
          role="textbox"
          aria-label="Parašo redaktorius"
          contentEditable
          suppressContentEditableWarning
          data-placeholder="Rašyk arba įklijuok parašą (⌘V) – pvz. nukopijuotą iš Outlook"
          className="bq-signature min-h-24 rounded-md border border-input bg-white p-3 text-[13px] text-neutral-900 [&_a]:text-blue-600 [&_a]:underline [&_img]:max-w-full"
          style={{ fontFamily: "Arial, sans-serif" }}
          onInput={emit}
          onBlur={() => {
            keepRange();
            emit();
          }}
          onKeyUp={keepRange}
          onMouseUp={keepRange}
          onClick={(e) => selectImage(e.target instanceof HTMLImageElement ? e.target : null)}
          onPaste={async (e) => {
            e.preventDefault();
            keepRange();
            const clip = await clipboardOf(e.clipboardData);
            const html = await pastedSignatureHtml(clip, (h) => api.inlineSignatureImages(h));
            restoreRange();
            document.execCommand("insertHTML", false, html);
            emit();
          }}
        />
      ) : (
        <textarea rows={8} value={value} onChange={(e) => onChange(e.currentTarget.value)} className={cn(inputClass, "font-mono text-xs")} />
      )}
      {warning && <p className="text-xs text-amber-600">{warning}</p>}
      {image && (
        <div className="flex flex-wrap items-center gap-2 rounded-md border border-border p-2 text-xs" data-image-bar>
          <span>Paveikslėlio dydis:</span>
          {imageSizes.map(([label, w]) => (
            <Button key={label} size="sm" variant="outline" onClick={() => setWidth(w)}>
              {label}
            </Button>
          ))}
          <input type="range" aria-label="Paveikslėlio plotis" min={16} max={400} value={image.width} onChange={(e) => setWidth(Number(e.currentTarget.value))} />
          <span data-raw>{`${image.width} px`}</span>
          <input
            aria-label="Paveikslėlio nuoroda"
            defaultValue={image.link}
            key={image.el.src}
            placeholder={imageLinkPlaceholder}
            onKeyDown={(e) => e.key === "Enter" && setLink(e.currentTarget.value)}
            onBlur={(e) => e.currentTarget.value !== image.link && setLink(e.currentTarget.value)}
            className={cn(inputClass, "w-48")}
          />
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              image.el.remove();
              setImage(null);
              emit();
            }}
          >
            Pašalinti
          </Button>
          <Button size="sm" variant="ghost" onClick={() => selectImage(null)}>
            Išsaugoti
          </Button>
        </div>
      )}
    </div>
  );
}
