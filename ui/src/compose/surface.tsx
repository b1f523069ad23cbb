// What the composer and the reply box share: the send flow, the fields, the AI bar, the signature,
// the attached files and the bottom bar.
import { Clock, ExternalLink, ImagePlus, Loader2, Paperclip, Sparkles, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { api, type InlineImage, type SendInput, type Snippet } from "../api";
import { AttachmentChip, Button, Tip } from "../core/components";
import { errorText } from "../core/format";
import { usePrefs } from "../core/prefs";
import { sanitizeSignatureHtml } from "../core/sanitize";
import { toast } from "../core/toast";
import { EmojiPicker } from "../emoji/EmojiPickers";
import { FollowUpPicker, SchedulePicker } from "../pickers";
import { onDragDrop, openDialog } from "../platform";
import type { DraftAutosaveHandle } from "./drafts/DraftAutosave";
import { queueDelayedSend } from "./queueDelayedSend";
import { addPaths, buildSendInput, fileNameOf, sendEnabled, type Outgoing, type Surface } from "./sendInput";
import { TemplatesMenu } from "./TemplatesMenu";
import type { ComposeInit } from "./types";

const armMs = 4000;

// A menu, list box or dialog open somewhere takes the keys.
export const overlayOpen = () => document.querySelector('[role="menu"], [role="listbox"], [role="dialog"]') !== null;

export interface SendFlow<T> {
  surface: Surface;
  outgoing: Outgoing;
  // The editor's images in the core's form, for the body's tokens.
  prepare: (body: string) => Promise<InlineImage[]>;
  key: string;
  autosave: DraftAutosaveHandle;
  // The undo toast's title and the starting state a restored message reopens with.
  title: string;
  init: (input: SendInput) => ComposeInit;
  onStart?: () => void;
  onQueued: () => void;
  // An immediate send: what the surface notes before it goes reaches `onSentNow`.
  beforeNow?: () => Promise<T>;
  onSentNow: (input: SendInput, noted: T | undefined) => void | Promise<void>;
  onError: (text: string) => void;
}

// Confirmation, then the undo delay or an immediate send, as the preferences say.
export function useSendFlow<T = undefined>(flow: SendFlow<T>) {
  const { prefs } = usePrefs();
  const [sending, setSending] = useState(false);
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), armMs);
    return () => clearTimeout(t);
  }, [armed]);

  const canSend = sendEnabled(flow.surface, flow.outgoing, sending);
  const send = async () => {
    if (!canSend) return;
    if (prefs.confirmSend && !armed) return setArmed(true);
    setArmed(false);
    setSending(true);
    flow.onStart?.();
    const { autosave } = flow;
    try {
      const seconds = prefs.undoSendSec ?? 10;
      const input = buildSendInput(flow.outgoing, seconds > 0 ? "delayed" : "send", autosave.draftId, await flow.prepare(flow.outgoing.body));
      if (seconds > 0) {
        await queueDelayedSend(input, seconds, flow.title, flow.init(input), [flow.key]);
        autosave.end("sent");
        flow.onQueued();
      } else {
        const noted = await flow.beforeNow?.();
        await api.sendEmail(input);
        autosave.end("sent");
        autosave.clear(false);
        await flow.onSentNow(input, noted);
      }
    } catch (e) {
      flow.onError(errorText(e));
    } finally {
      setSending(false);
    }
  };
  return { send, sending, armed, canSend };
}

// Ctrl (Command) + Enter sends when sending is enabled; true when the key was taken.
export function sendKey(e: React.KeyboardEvent, canSend: boolean, send: () => void): boolean {
  if (!((e.ctrlKey || e.metaKey) && e.key === "Enter")) return false;
  e.preventDefault();
  if (canSend) send();
  return true;
}

function IconAction({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <Tip label={label}>
      <Button size="icon-sm" variant="ghost" aria-label={label} onClick={onClick}>
        {children}
      </Button>
    </Tip>
  );
}

// The right end of a surface's header: the saved mark, the pop-out and the close buttons.
export function HeadActions({ savedText, onPopOut, onClose }: { savedText: string | null; onPopOut?: () => void; onClose: () => void }) {
  return (
    <>
      <span className="flex-1" />
      {savedText !== null && (
        <span className="text-xs text-muted-foreground" data-saved>
          {savedText}
        </span>
      )}
      {onPopOut && (
        <IconAction label="Atidaryti atskirame lange" onClick={onPopOut}>
          <ExternalLink className="size-4" />
        </IconAction>
      )}
      <IconAction label="Uždaryti (juodraštis lieka)" onClick={onClose}>
        <X className="size-4" />
      </IconAction>
    </>
  );
}

export function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-2 border-b border-border py-1 text-sm">
      <span className="w-12 shrink-0 text-muted-foreground">{label}</span>
      {children}
    </div>
  );
}

// The AI button's word: change with an instruction, improve without one, or write from nothing.
export const aiButtonLabel = (hasText: boolean, instruction: string, fromNothing: string) => (hasText ? (instruction.trim() ? "Pakeisk" : "Patobulink") : fromNothing);

// An AI answer replaced text the user had written; Ctrl+Z brings it back.
export const toastAiChanged = () => toast.success("AI pakeitė tekstą", { description: "Ankstesnį tekstą grąžinsi su ⌘Z" });

export function AiBar(props: { placeholder: string; instruction: string; onInstruction: (text: string) => void; onRun: () => void; busy: boolean; disabled: boolean; label: string; children?: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-md border border-violet-200 px-2 py-1 dark:border-violet-900" data-ai-bar>
      <Sparkles className="size-4 text-violet-500" />
      <input
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        placeholder={props.placeholder}
        value={props.instruction}
        onChange={(e) => props.onInstruction(e.currentTarget.value)}
        onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), props.onRun())}
      />
      {props.children}
      <Button size="sm" variant="secondary" disabled={props.disabled} onClick={props.onRun}>
        {props.busy && <Loader2 className="size-3 animate-spin" />}
        {props.label}
      </Button>
    </div>
  );
}

export function SignaturePreview({ signature }: { signature: Snippet | undefined }) {
  if (!signature || signature.body.trim() === "") return null;
  return (
    <div
      className="signature-preview rounded bg-white p-2 text-[13px] text-black opacity-80"
      style={{ fontFamily: "Arial, Helvetica, sans-serif" }}
      dangerouslySetInnerHTML={{ __html: sanitizeSignatureHtml(signature.body) }}
    />
  );
}

// The sizes of attached files, asked once per path (0 when the core does not know one).
export function useFileSizes(files: readonly string[]): Record<string, number> {
  const [sizes, setSizes] = useState<Record<string, number>>({});
  useEffect(() => {
    const unknown = files.filter((p) => !(p in sizes));
    if (unknown.length === 0) return;
    api.fileSizes(unknown).then(
      (list) => setSizes((s) => ({ ...s, ...Object.fromEntries(unknown.map((p, i) => [p, list[i] ?? 0])) })),
      () => undefined,
    );
  }, [files, sizes]);
  return sizes;
}

export function LocalFileChips({ files, sizes, onError, onRemove }: { files: readonly string[]; sizes: Record<string, number>; onError: (text: string) => void; onRemove: (path: string) => void }) {
  return files.map((p) => (
    <AttachmentChip key={p} compact attachment={{ filename: fileNameOf(p), mime_type: "", size: sizes[p] ?? 0 }} onOpen={() => api.openLocalFile(p).catch((e) => onError(errorText(e)))} onRemove={() => onRemove(p)} />
  ));
}

// Desktop files dragged over the window: true while they hover; a drop hands their paths on.
export function useFileDrop(onPaths: (paths: string[]) => void): boolean {
  const [dragging, setDragging] = useState(false);
  const latest = useRef(onPaths);
  latest.current = onPaths;
  useEffect(() => {
    const stop = onDragDrop((e) => {
      if (e.kind === "enter" || e.kind === "over") setDragging(true);
      else if (e.kind === "leave") setDragging(false);
      else {
        setDragging(false);
        latest.current(e.paths);
      }
    });
    return () => void stop.then((un) => un());
  }, []);
  return dragging;
}

export function DropOverlay({ text }: { text: string }) {
  return (
    <div data-drop-overlay className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center border-2 border-dashed border-blue-400 bg-blue-50/80 text-sm font-medium text-blue-800 dark:bg-blue-950/80 dark:text-blue-100">
      {text}
    </div>
  );
}

export function ImageButton({ onFiles }: { onFiles: (files: File[]) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <Tip label="Įterpti paveikslėlį (arba tiesiog įklijuok ⌘V)">
      <Button size="icon-sm" variant="ghost" aria-label="Įterpti paveikslėlį" onClick={() => input.current?.click()}>
        <ImagePlus className="size-4" />
        <input
          ref={input}
          type="file"
          accept="image/*"
          multiple
          hidden
          onChange={(e) => {
            onFiles([...(e.currentTarget.files ?? [])]);
            e.currentTarget.value = "";
          }}
        />
      </Button>
    </Tip>
  );
}

export interface BottomBarProps {
  send: { armed: boolean; sending: boolean; disabled: boolean; onSend: () => void; tip?: string; busyText?: string };
  scheduleDisabled: boolean;
  onSchedule: (at: number) => void;
  followupDays: number;
  onFollowup: (days: number) => void;
  files: readonly string[];
  onFiles: (next: string[]) => void;
  onError: (text: string) => void;
  onImages: (files: File[]) => void;
  // Null on narrow screens, which leave the picker out.
  onEmoji: ((emoji: string) => void) | null;
  grammarButton: React.ReactNode | null;
  templates: Snippet[];
  onTemplate: (body: string) => void;
  // The saved mark of a pop-out window, which has no header to show it.
  savedText?: string | null;
  discardLabel: string;
  onDiscard: () => void;
}

export function BottomBar(p: BottomBarProps) {
  const { armed, sending } = p.send;
  const button = (
    <Button variant={armed ? "destructive" : "default"} disabled={p.send.disabled} onClick={p.send.onSend} data-send>
      {sending && <Loader2 className="size-4 animate-spin" />}
      {armed ? "Tikrai siųsti?" : sending && p.send.busyText ? p.send.busyText : "Siųsti"}
    </Button>
  );
  const addFiles = () =>
    openDialog({ multiple: true, directory: false }).then(
      (chosen) => chosen && p.onFiles(addPaths(p.files, Array.isArray(chosen) ? chosen : [chosen])),
      (e) => p.onError(errorText(e)),
    );
  return (
    <>
      {p.send.tip ? <Tip label={p.send.tip}>{button}</Tip> : button}
      <SchedulePicker
        label={<Clock className="size-4" />}
        title="Siųsti vėliau"
        heading="Siųsti…"
        size="icon-sm"
        disabled={p.scheduleDisabled}
        side="top"
        onPick={(moment) => p.onSchedule(moment)}
      />
      <FollowUpPicker days={p.followupDays} onChange={p.onFollowup} />
      <IconAction label="Pridėti failą" onClick={() => void addFiles()}>
        <Paperclip className="size-4" />
      </IconAction>
      <ImageButton onFiles={p.onImages} />
      {p.onEmoji && <EmojiPicker onPick={p.onEmoji} />}
      {p.grammarButton}
      <TemplatesMenu templates={p.templates} onPick={p.onTemplate} />
      <span className="flex-1" />
      {p.savedText && (
        <span className="text-xs text-muted-foreground" data-saved>
          {p.savedText}
        </span>
      )}
      <IconAction label={p.discardLabel} onClick={p.onDiscard}>
        <Trash2 className="size-4" />
      </IconAction>
    </>
  );
}
