// A large dialog that shows an attachment or a local file inside the window.
import { Download, ExternalLink, FileText, Loader2 } from "lucide-react";
import { useEffect, useState, useSyncExternalStore } from "react";

import { api } from "../api";
import { Button, Dialog, DialogContent, DialogTitle } from "../core/components";
import { errorText } from "../core/format";
import { saveDialog } from "../platform";
import { decodeBase64, fileNameOf, previewType, type PreviewRef } from "./types";

let current: PreviewRef | null = null;
const listeners = new Set<() => void>();
const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
const setCurrent = (ref: PreviewRef | null) => {
  current = ref;
  for (const l of [...listeners]) l();
};

export const openPreview = (ref: PreviewRef) => setCurrent(ref);
export const closePreview = () => setCurrent(null);

interface Content {
  text?: string;
  url?: string;
}

function useContent(ref: PreviewRef | null) {
  const [content, setContent] = useState<Content | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    setContent(null);
    setError("");
    if (!ref) return;
    let live = true;
    let url: string | null = null;
    const { shown, mime } = previewType(ref);
    const bytes = ref.kind === "local" ? api.localFileData(ref.path) : api.attachmentData(ref.messageId, ref.attachmentId);
    bytes.then(
      (data) => {
        if (!live) return;
        const raw = decodeBase64(data);
        if (shown === "text") setContent({ text: new TextDecoder("utf-8").decode(raw) });
        else if (shown === "other") setContent({});
        else {
          url = URL.createObjectURL(new Blob([raw as BlobPart], { type: mime }));
          setContent({ url });
        }
      },
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [ref]);
  return { content, error, setError };
}

export function FilePreview() {
  const ref = useSyncExternalStore(subscribe, () => current, () => current);
  const { content, error, setError } = useContent(ref);
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [ref]);
  if (!ref) return null;
  const name = fileNameOf(ref);
  const { shown } = previewType(ref);
  const fail = (e: unknown) => setError(errorText(e));
  const save = async () => {
    if (ref.kind !== "att") return;
    try {
      const path = await saveDialog({ defaultPath: ref.filename });
      if (path) await api.saveAttachment(ref.messageId, ref.attachmentId, path);
    } catch (e) {
      fail(e);
    }
  };
  const openOutside = () =>
    (ref.kind === "local" ? api.openLocalFile(ref.path) : api.openAttachment(ref.messageId, ref.attachmentId, ref.filename)).catch(fail);
  const quickLook = () =>
    api.quickLook(ref.kind === "local" ? { path: ref.path } : { messageId: ref.messageId, attachmentId: ref.attachmentId, filename: ref.filename }).catch(fail);
  return (
    <Dialog open onOpenChange={(o) => !o && closePreview()}>
      <DialogContent widthClass="max-w-5xl" className="h-[88vh] grid-rows-[auto_minmax(0,1fr)]" data-file-preview={shown}>
        <div className="flex items-center gap-2 pr-8">
          <FileText className="size-5 shrink-0 text-muted-foreground" />
          <DialogTitle data-raw title={name} className="min-w-0 flex-1 truncate text-base">
            {name}
          </DialogTitle>
          {ref.kind === "att" && (
            <Button size="sm" variant="outline" onClick={() => void save()}>
              <Download className="size-4" />
              Išsaugoti
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={() => void openOutside()}>
            <ExternalLink className="size-4" />
            Atidaryti programoje
          </Button>
        </div>
        <div className="min-h-0 overflow-auto">
          {error ? (
            <div className="flex flex-col items-center gap-2 py-10 text-sm">
              <p data-preview-error>{error}</p>
              <Button size="sm" variant="outline" onClick={() => void quickLook()}>
                Peržiūrėti kita programa
              </Button>
            </div>
          ) : !content ? (
            <div className="flex h-full items-center justify-center">
              <Loader2 className="size-6 animate-spin text-muted-foreground" />
            </div>
          ) : content.text !== undefined ? (
            <pre data-raw data-preview-text className="whitespace-pre-wrap break-words font-mono text-xs">
              {content.text}
            </pre>
          ) : !content.url ? null : shown === "image" ? (
            broken ? (
              <p className="py-10 text-center text-sm">Šio failo parodyti nepavyko</p>
            ) : (
              <img src={content.url} alt="" onError={() => setBroken(true)} className="mx-auto max-h-full max-w-full object-contain" />
            )
          ) : shown === "pdf" ? (
            <iframe title={name} src={content.url} className="h-full w-full border-0" />
          ) : shown === "video" ? (
            <video src={content.url} controls autoPlay className="mx-auto max-h-full max-w-full" />
          ) : (
            <audio src={content.url} controls autoPlay className="mx-auto mt-10" />
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
