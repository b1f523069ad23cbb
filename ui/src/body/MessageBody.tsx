// A mail's HTML inside its own shadow root: sanitised, remote content held back on request, links through the guard.
import { ShieldCheck } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { api, type Attachment } from "../api";
import { Button, Tip, useNarrowScreen } from "../core/components";
import { errorText } from "../core/format";
import { openGuardedLink } from "../core/linkguard";
import { usePrefs } from "../core/prefs";
import { toast } from "../core/toast";
import { saveDialog } from "../platform";
import { BodyMenu, type MenuTarget } from "./BodyMenu";
import { cidRefs, renderBody } from "./render";
import { highlightOf, markMatches } from "./search";

export interface MessageBodyProps {
  html: string;
  messageId: string;
  attachments: Attachment[];
  blockRemote: boolean;
  highlight?: string | null;
}

// Data URLs of the inline images, fetched once per view; late answers after a change are dropped.
// Keyed by the parts' content, not the list's identity: a fresh copy of the same message (the
// server's answer after the local one) neither blanks the pictures nor fetches them again.
function useInlineImages(html: string, messageId: string, attachments: Attachment[]): Record<string, string> {
  const [images, setImages] = useState<Record<string, string>>({});
  const parts = JSON.stringify(
    attachments.map((att) => [(att.content_id ?? "").replace(/^<|>$/g, ""), att.attachment_id, att.mime_type]).filter(([cid]) => cid),
  );
  useEffect(() => {
    let live = true;
    setImages({});
    const wanted = new Set(cidRefs(html));
    for (const [cid, id, mime] of JSON.parse(parts) as string[][]) {
      if (!wanted.has(cid)) continue;
      api
        .attachmentData(messageId, id)
        .then((data) => live && setImages((prev) => ({ ...prev, [cid]: `data:${mime};base64,${data}` })))
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
  }, [html, messageId, parts]);
  return images;
}

function fitImages(root: ShadowRoot): void {
  for (const img of root.querySelectorAll("img")) {
    const s = img.style;
    if (s.height && (s.width || img.hasAttribute("width"))) s.removeProperty("height");
    if (s.width && s.width !== "auto" && !s.maxWidth) s.maxWidth = "100%";
  }
}

function fitWidth(content: HTMLElement): void {
  content.style.removeProperty("zoom");
  if (content.scrollWidth - content.clientWidth > 4) content.style.setProperty("zoom", String(Math.max(0.5, content.clientWidth / content.scrollWidth)));
}

export function MessageBody({ html, messageId, attachments, blockRemote, highlight }: MessageBodyProps) {
  const { prefs } = usePrefs();
  const narrow = useNarrowScreen();
  const host = useRef<HTMLDivElement>(null);
  const [showRemote, setShowRemote] = useState(!blockRemote);
  const [expanded, setExpanded] = useState(false);
  const [menu, setMenu] = useState<MenuTarget | null>(null);
  const images = useInlineImages(html, messageId, attachments);
  const rendered = useMemo(
    () => renderBody(html, { blockRemote: !showRemote, blockTrackers: prefs.blockTrackers !== false, images }),
    [html, showRemote, prefs.blockTrackers, images],
  );
  const pattern = useMemo(() => highlightOf(highlight), [highlight]);

  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const root = el.shadowRoot ?? el.attachShadow({ mode: "open" });
    root.replaceChildren(document.importNode(rendered.content, true));
    fitImages(root);
    const content = root.querySelector<HTMLElement>(".bq-root");
    if (!content) return;
    if (pattern && markMatches(content, pattern).some((m) => m.closest(".pq-hidden"))) setExpanded(true);
    if (narrow) {
      fitWidth(content);
      for (const img of content.querySelectorAll("img")) img.addEventListener("load", () => fitWidth(content), { once: true });
    }
  }, [rendered, pattern, narrow]);

  useLayoutEffect(() => {
    host.current?.shadowRoot?.querySelector(".bq-root")?.classList.toggle("pq-collapsed", rendered.hasQuote && !expanded);
  }, [rendered, expanded, pattern]);

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const linkOf = (e: Event) => (e.composedPath().find((n) => n instanceof Element && (n.localName === "a" || n.localName === "area")) as Element | undefined) ?? null;
    const onClick = (e: MouseEvent) => {
      const link = linkOf(e);
      if (!link) return;
      e.preventDefault();
      const target = link.getAttribute("data-href") ?? "";
      if (target && !target.startsWith("#")) openGuardedLink(target, link.textContent ?? "");
    };
    const onMenu = (e: MouseEvent) => {
      const path = e.composedPath();
      const img = path.find((n) => n instanceof Element && n.localName === "img") as HTMLImageElement | undefined;
      const link = linkOf(e);
      if (!img && !link) return;
      e.preventDefault();
      const src = img?.currentSrc || img?.getAttribute("src") || "";
      setMenu({
        x: Math.min(e.clientX, window.innerWidth - 230),
        y: Math.min(e.clientY, window.innerHeight - 180),
        image: /^(https?:|data:image\/)/i.test(src) ? src : null,
        link: link?.getAttribute("data-href") ?? null,
      });
    };
    el.addEventListener("click", onClick);
    el.addEventListener("auxclick", onClick);
    el.addEventListener("contextmenu", onMenu);
    return () => {
      el.removeEventListener("click", onClick);
      el.removeEventListener("auxclick", onClick);
      el.removeEventListener("contextmenu", onMenu);
    };
  }, []);

  const inlineOf = (src: string) => {
    const cid = Object.keys(images).find((k) => images[k] === src);
    return cid ? attachments.find((a) => (a.content_id ?? "").replace(/^<|>$/g, "") === cid) : undefined;
  };

  return (
    <div className="space-y-2">
      {rendered.blocked && !showRemote && (
        <div className="flex items-center gap-2 rounded-md bg-amber-50 px-3 py-1.5 text-xs text-amber-900 dark:bg-amber-950 dark:text-amber-100">
          <span className="flex-1">Paveikslėliai iš interneto užblokuoti</span>
          <Button size="sm" variant="outline" onClick={() => setShowRemote(true)}>
            Rodyti
          </Button>
        </div>
      )}
      {rendered.trackers > 0 && (
        <Tip label="Siuntėjas nesužinos, kada atidarei šį laišką">
          <div data-trackers={rendered.trackers} className="flex w-fit items-center gap-1 text-xs text-emerald-700 dark:text-emerald-400">
            <ShieldCheck className="size-3.5" />
            Sekimas užblokuotas
          </div>
        </Tip>
      )}
      <div ref={host} role="document" aria-label="laiškas" data-message-body={messageId} className="min-h-[60px] bg-white" />
      {rendered.hasQuote && (
        <Tip label={expanded ? "Slėpti ankstesnę korespondenciją" : "Rodyti ankstesnę korespondenciją"}>
          <button
            type="button"
            aria-label="Ankstesnė korespondencija"
            onClick={() => setExpanded((v) => !v)}
            className="rounded bg-slate-100 px-2 text-xs leading-4 text-slate-600 hover:bg-slate-200 dark:bg-slate-800 dark:text-slate-300"
          >
            •••
          </button>
        </Tip>
      )}
      {menu && (
        <BodyMenu
          target={menu}
          inline={menu.image ? inlineOf(menu.image) : undefined}
          onClose={() => setMenu(null)}
          onOpenInline={(att) => api.openAttachment(messageId, att.attachment_id, att.filename || "paveikslelis.png").catch((e) => toast.error(errorText(e)))}
          onSaveInline={async (att) => {
            try {
              const path = await saveDialog({ defaultPath: att.filename || "paveikslelis.png" });
              if (!path) return;
              await api.saveAttachment(messageId, att.attachment_id, path);
              toast.success("Išsaugota");
            } catch (e) {
              toast.error(errorText(e));
            }
          }}
        />
      )}
    </div>
  );
}
