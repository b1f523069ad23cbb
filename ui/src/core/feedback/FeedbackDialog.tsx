import { Bug, ImagePlus, Lightbulb, Loader2 } from "lucide-react";
import { useEffect, type ClipboardEvent, type KeyboardEvent } from "react";

import { api } from "../../api";
import { openDialog } from "../../platform";
import {
  AttachmentChip,
  Button,
  Checkbox,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Textarea,
  Tip,
  useNarrowScreen,
} from "../components";
import { errorText } from "../format";
import { toast } from "../toast";
import { baseName, pastedFileName, screenshotExtensions, screenshotMime, type FeedbackKind } from "./feedbackMail";
import { addPaths, feedbackState, updateFeedback, useFeedbackState } from "./feedbackState";
import { sendFeedback, supportAddress } from "./sendFeedback";

export interface FeedbackDialogProps {
  kind: FeedbackKind | null;
  onClose: () => void;
  initialText?: string;
}

const texts = {
  bug: {
    title: "Pranešti apie klaidą",
    description: "Kas nutiko ir ką tuo metu darei? Programos versija ir sistema bus pridėtos automatiškai.",
    placeholder: "Pvz.: atidarius kalendorių, programa užstringa…",
  },
  idea: {
    title: "Pasiūlyti idėją",
    description: "Ką norėtum, kad Brindlet darytų geriau?",
    placeholder: "Pvz.: norėčiau galėti…",
  },
};

async function pickScreenshots(): Promise<void> {
  try {
    const picked = await openDialog({ multiple: true, filters: [{ name: "Images", extensions: screenshotExtensions }] });
    if (picked) addPaths(Array.isArray(picked) ? picked : [picked]);
  } catch {
    // A failed or cancelled dialog adds nothing.
  }
}

function base64Of(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

async function savePasted(files: File[]): Promise<void> {
  for (const file of files) {
    try {
      const name = pastedFileName(file.name, file.type, new Date());
      addPaths([await api.savePastedFile(name, base64Of(await file.arrayBuffer()))]);
    } catch (failure) {
      toast.error(errorText(failure));
    }
  }
}

function useMeasuredSizes(paths: string[], sizes: Record<string, number>): void {
  useEffect(() => {
    const unmeasured = paths.filter((p) => !(p in sizes));
    if (unmeasured.length === 0) return;
    api.fileSizes(unmeasured).then(
      (answer) =>
        updateFeedback((s) => ({ sizes: { ...s.sizes, ...Object.fromEntries(unmeasured.map((p, i) => [p, answer[i] ?? 0])) } })),
      () => undefined,
    );
  }, [paths, sizes]);
}

export function FeedbackDialog({ kind, onClose, initialText }: FeedbackDialogProps) {
  const state = useFeedbackState();
  const narrow = useNarrowScreen();
  useMeasuredSizes(state.paths, state.sizes);

  useEffect(() => {
    if (kind && initialText && feedbackState().text === "") updateFeedback({ text: initialText });
  }, [kind, initialText]);

  if (!kind) return null;
  const t = texts[kind];
  const send = async () => {
    if (await sendFeedback(kind)) onClose();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void send();
    }
  };

  const onPaste = (event: ClipboardEvent) => {
    const images = [...event.clipboardData.files].filter((f) => f.type.startsWith("image/"));
    if (images.length === 0) return;
    event.preventDefault();
    void savePasted(images);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !feedbackState().sending && onClose()}>
      <DialogContent
        widthClass="max-w-lg"
        data-feedback={kind}
        onEscapeKeyDown={(e) => state.sending && e.preventDefault()}
        onPointerDownOutside={(e) => state.sending && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {kind === "bug" ? <Bug className="h-5 w-5" /> : <Lightbulb className="h-5 w-5" />}
            {t.title}
          </DialogTitle>
          <DialogDescription>{t.description}</DialogDescription>
        </DialogHeader>
        <Textarea
          autoFocus
          className="min-h-[8rem]"
          placeholder={t.placeholder}
          value={state.text}
          onChange={(e) => updateFeedback({ text: e.target.value })}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {state.paths.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {state.paths.map((path) => (
              <AttachmentChip
                key={path}
                compact
                attachment={{ filename: baseName(path), mime_type: screenshotMime(path), size: state.sizes[path] ?? 0 }}
                onOpen={() => api.openLocalFile(path).catch((failure) => toast.error(errorText(failure)))}
                onRemove={() => updateFeedback((s) => ({ paths: s.paths.filter((p) => p !== path) }))}
              />
            ))}
          </div>
        )}
        <div className="flex flex-wrap items-center gap-3">
          <Button variant="ghost" size="sm" onClick={() => void pickScreenshots()}>
            <ImagePlus />
            Pridėti ekrano nuotrauką
          </Button>
          {kind === "bug" && (
            <Tip label="Tik klaidų pranešimai, be laiškų turinio">
              <label className="flex items-center gap-2 text-sm">
                <Checkbox
                  className="border-ai data-[state=checked]:bg-ai"
                  checked={state.withLog}
                  onCheckedChange={(value) => updateFeedback({ withLog: value === true })}
                />
                Pridėti programos žurnalą
              </label>
            </Tip>
          )}
        </div>
        <DialogFooter className="items-center">
          {!narrow && (
            <span className="mr-auto text-xs text-muted-foreground">
              → <span data-raw="">{supportAddress}</span>
            </span>
          )}
          <Button disabled={state.text.trim() === "" || state.sending} onClick={() => void send()}>
            {state.sending && <Loader2 className="animate-spin" />}
            Siųsti
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
