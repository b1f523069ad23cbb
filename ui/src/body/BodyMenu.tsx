// The body's own context menu, drawn in the page at the pointer.
import { useEffect, useRef } from "react";

import type { Attachment } from "../api";
import { errorText } from "../core/format";
import { openGuardedLink } from "../core/linkguard";
import { toast } from "../core/toast";

export interface MenuTarget {
  x: number;
  y: number;
  image: string | null;
  link: string | null;
}

export const mailtoAddress = (target: string) => target.replace(/^mailto:/i, "").split("?")[0];

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success("Nukopijuota");
  } catch (e) {
    toast.error(errorText(e));
  }
}

async function copyImage(src: string): Promise<void> {
  try {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    canvas.getContext("2d")?.drawImage(img, 0, 0);
    const blob = await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error())), "image/png"));
    await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
    toast.success("Nukopijuota");
  } catch {
    toast.error("Nepavyko nukopijuoti paveikslėlio");
  }
}

interface Props {
  target: MenuTarget;
  inline: Attachment | undefined;
  onClose: () => void;
  onOpenInline: (att: Attachment) => void;
  onSaveInline: (att: Attachment) => void;
}

export function BodyMenu({ target, inline, onClose, onOpenInline, onSaveInline }: Props) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const down = (e: MouseEvent) => !box.current?.contains(e.target as Node) && onClose();
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("mousedown", down, true);
    window.addEventListener("scroll", onClose, true);
    window.addEventListener("blur", onClose);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("scroll", onClose, true);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("keydown", key);
    };
  }, [onClose]);
  const web = target.image !== null && /^https?:/i.test(target.image);
  const link = target.link && !target.link.startsWith("#") ? target.link : null;
  const mailto = link !== null && /^mailto:/i.test(link);
  const entries: [string, () => void][] = [];
  if (inline) entries.push(["Atidaryti paveikslėlį", () => onOpenInline(inline)]);
  if (web) entries.push(["Atidaryti paveikslėlį naršyklėje", () => openGuardedLink(target.image!, "")]);
  if (inline) entries.push(["Išsaugoti paveikslėlį…", () => onSaveInline(inline)]);
  if (target.image?.startsWith("data:image/")) entries.push(["Kopijuoti paveikslėlį", () => void copyImage(target.image!)]);
  if (web) entries.push(["Kopijuoti paveikslėlio adresą", () => void copyText(target.image!)]);
  if (link) entries.push(["Atidaryti nuorodą", () => openGuardedLink(link, "")]);
  if (link && !mailto) entries.push(["Kopijuoti nuorodą", () => void copyText(link)]);
  if (link && mailto) entries.push(["Kopijuoti adresą", () => void copyText(mailtoAddress(link))]);
  if (entries.length === 0) return null;
  return (
    <div
      ref={box}
      role="menu"
      data-body-menu
      style={{ left: target.x, top: target.y }}
      className="fixed z-50 min-w-52 rounded-md border border-slate-200 bg-popover p-1 text-sm text-popover-foreground shadow-md"
    >
      {entries.map(([label, run]) => (
        <button
          key={label}
          type="button"
          role="menuitem"
          className="block w-full rounded px-2 py-1.5 text-left hover:bg-accent"
          onClick={() => {
            onClose();
            run();
          }}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
