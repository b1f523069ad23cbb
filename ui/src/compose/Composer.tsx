// The full composer: a new message, a forward, an answer to a forwarded message's author or an opened draft.
import { ExternalLink, ImagePlus, Loader2, Paperclip, Sparkles, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { api, type AccountView, type MessageView, type Snippet } from "../api";
import { useAiReady } from "../core/aiReady";
import { AttachmentChip, Button, cn, Tip, useNarrowScreen } from "../core/components";
import { errorText, formatMonthDayTime } from "../core/format";
import { usePrefs } from "../core/prefs";
import { sanitizeSignatureHtml } from "../core/sanitize";
import { toast } from "../core/toast";
import { openDialog } from "../platform";
import { BodyEditor, type BodyEditorHandle } from "../editor/BodyEditor";
import { useDraftImages } from "../editor/useDraftImages";
import { RecipientsInput } from "../recipients/RecipientsInput";
import { useDraftAutosave } from "./drafts/DraftAutosave";
import { readLocalDraft, writeLocalDraft, type LocalDraft } from "./drafts/keys";
import { useGrammar } from "./GrammarReview";
import { queueDelayedSend } from "./queueDelayedSend";
import { forwardHeaderText, splitQuoteStrict } from "../quote";
import { addPaths, appendTemplate, buildSendInput, fileNameOf, sendEnabled, type Outgoing } from "./sendInput";
import { FollowUp, SendLater } from "./SendLater";
import { TemplatesMenu } from "./TemplatesMenu";
import type { ComposeInit } from "./types";

export interface ComposerProps {
  init: ComposeInit;
  templates: Snippet[];
  signatures: Snippet[];
  sigDefault: string;
  onClose: () => void;
  onSent: (message?: string) => void;
  onPopOut?: (init: ComposeInit) => void;
  from?: { accounts: AccountView[]; active: string; onPick: (id: string) => void };
  popped?: boolean;
}

const armMs = 4000;
const forwardLine = /-{10}\n\n(Persiųstas laiškas|Forwarded message)\n\n-{10}/;

// A menu, list box or dialog open somewhere takes the keys.
const overlayOpen = () => document.querySelector('[role="menu"], [role="listbox"], [role="dialog"]') !== null;

function startDraft(init: ComposeInit, key: string): LocalDraft {
  const local = readLocalDraft(key);
  return {
    to: local?.to ?? init.to ?? "",
    cc: local?.cc ?? init.cc ?? "",
    bcc: local?.bcc ?? init.bcc ?? "",
    subject: local?.subject ?? init.subject ?? "",
    body: local?.body ?? init.body ?? "",
    html: local ? local.html : init.html,
    files: local?.files ?? [],
  };
}

export function Composer({ init, templates, signatures, sigDefault, onClose, onSent, onPopOut, from, popped = false }: ComposerProps) {
  const key = init.draftKey ?? "new";
  const { prefs } = usePrefs();
  const ai = useAiReady();
  const narrow = useNarrowScreen();
  const [draft, setDraft] = useState<LocalDraft>(() => startDraft(init, key));
  const draftRef = useRef(draft);
  const [startHtml] = useState(() => draft.html);
  const [showBcc, setShowBcc] = useState(draft.bcc.trim() !== "");
  const [sizes, setSizes] = useState<Record<string, number>>({});
  const [original, setOriginal] = useState<MessageView | null>(null);
  const [instruction, setInstruction] = useState("");
  const [aiBusy, setAiBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const [armed, setArmed] = useState(false);
  const [error, setError] = useState("");
  const [signature, setSignature] = useState(init.signature ?? sigDefault);
  const [followupDays, setFollowupDays] = useState(init.followupDays ?? 0);
  const { images, setImages, prepare } = useDraftImages(key);
  const editor = useRef<BodyEditorHandle>(null);
  const forwardFrom = init.forwardFrom ?? null;
  useEffect(() => setSignature(init.signature ?? sigDefault), [sigDefault, init.signature]);

  // Every change is written to the draft store at once, inside the handler.
  const change = useCallback(
    (patch: Partial<LocalDraft>) => {
      const next = { ...draftRef.current, ...patch };
      draftRef.current = next;
      writeLocalDraft(key, next);
      setDraft(next);
    },
    [key],
  );

  const chosenSignature = signatures.find((s) => s.name === signature);
  const outgoing: Outgoing = {
    ...draft,
    html: draft.html ?? "",
    threadId: init.threadId ?? null,
    replyToMessageId: init.replyToMessageId ?? null,
    forwardFrom,
    forwardHead: forwardFrom && original ? forwardHeaderText(original) : null,
    quote: init.quote ?? null,
    signatureHtml: chosenSignature?.body ?? "",
    followupDays,
  };
  const saveInput = buildSendInput(outgoing, "save", null, []);
  const autosave = useDraftAutosave(key, saveInput, true, init.draftId ?? null, false, key === "new");
  const canSend = sendEnabled("composer", outgoing, sending);

  // Start: copied attachments of a stored draft, file sizes, the forwarded or quoted original.
  useEffect(() => {
    if (init.draftFrom && draftRef.current.files.length === 0)
      api.attachmentsToFiles(init.draftFrom).then((paths) => change({ files: addPaths(draftRef.current.files, paths) }), () => undefined);
    const source = forwardFrom ?? init.quote?.from;
    if (source) api.messageLocal(source).then((m) => m && setOriginal(m), () => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    const unknown = draft.files.filter((p) => !(p in sizes));
    if (unknown.length === 0) return;
    api.fileSizes(unknown).then(
      (list) => setSizes((s) => ({ ...s, ...Object.fromEntries(unknown.map((p, i) => [p, list[i] ?? 0])) })),
      () => undefined,
    );
  }, [draft.files, sizes]);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), armMs);
    return () => clearTimeout(t);
  }, [armed]);

  const send = async () => {
    if (!canSend) return;
    if (prefs.confirmSend && !armed) return setArmed(true);
    setArmed(false);
    setSending(true);
    setError("");
    try {
      const seconds = prefs.undoSendSec ?? 10;
      const input = buildSendInput(outgoing, seconds > 0 ? "delayed" : "send", autosave.draftId, await prepare(draft.body));
      if (seconds > 0) {
        await queueDelayedSend(input, seconds, "Siunčiama…", { ...init, draftKey: key, followupDays }, [key]);
        autosave.end("sent");
        onSent("");
      } else {
        await api.sendEmail(input);
        autosave.end("sent");
        autosave.clear(false);
        onSent();
      }
    } catch (e) {
      setError(errorText(e));
      setSending(false);
    }
  };

  const schedule = async (at: number) => {
    try {
      await api.scheduleSend(buildSendInput(outgoing, "schedule", null, await prepare(draft.body)), at);
      autosave.end("sent");
      autosave.clear(true);
      onSent(`Bus išsiųsta ${formatMonthDayTime(at)} (programa turi būti įjungta)`);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const discard = () => {
    autosave.end("discarded");
    autosave.clear(true);
    if (key.startsWith("draft:")) api.discardDraft(key.slice("draft:".length)).catch(() => undefined);
    onClose();
  };

  const popOut = () => {
    autosave.end("popped");
    onPopOut?.({ ...init, ...draftRef.current, draftKey: key, draftId: autosave.draftId, followupDays });
  };

  const addFiles = async () => {
    try {
      const chosen = await openDialog({ multiple: true, directory: false });
      if (chosen) change({ files: addPaths(draftRef.current.files, Array.isArray(chosen) ? chosen : [chosen]) });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const runAi = async () => {
    const { main, quote } = splitQuoteStrict(draft.body);
    if (instruction.trim() === "" && main.trim() === "") return;
    setAiBusy(true);
    setError("");
    try {
      const answer = await api.composeDraft(instruction, draft.to, main);
      const body = typeof answer.body === "string" ? answer.body : "";
      const patch: Partial<LocalDraft> = { body: quote ? `${body}\n\n${quote}` : body };
      if (typeof answer.subject === "string" && answer.subject && draft.subject.trim() === "") patch.subject = answer.subject;
      change(patch);
      if (main.trim() !== "") toast.success("AI pakeitė tekstą", { description: "Ankstesnį tekstą grąžinsi su ⌘Z" });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAiBusy(false);
    }
  };

  const grammar = useGrammar(draft.body, (body) => change({ body }));
  // A window may close with its page: the waiting save goes first. A new message parks instead.
  const close = () => (key === "new" ? onClose() : void autosave.flush().finally(onClose));

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.defaultPrevented || overlayOpen()) return;
    if ((e.ctrlKey || e.metaKey) && e.key === "Enter") {
      e.preventDefault();
      if (canSend) void send();
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const title = draft.subject.trim() || (forwardFrom ? "Persiųsti" : init.draftId ? "Juodraštis" : "Naujas laiškas");
  const { main: newPart } = useMemo(() => splitQuoteStrict(draft.body), [draft.body]);
  const hasNew = newPart.trim() !== "";
  const aiLabel = hasNew ? (instruction.trim() ? "Pakeisk" : "Patobulink") : "Parašyk";
  const showForward = forwardFrom && original && !forwardLine.test(draft.body);
  const savedText = narrow ? "Išsaugota" : "Juodraštis išsaugotas";

  return (
    <div className="flex h-full min-h-0 flex-col" data-composer={key} onKeyDown={onKeyDown}>
      {!popped && (
        <header className="flex items-center gap-2 border-b border-border px-4 py-2" data-drag-region>
          {narrow && <span className="min-w-0 flex-1 truncate font-semibold" data-raw>{title}</span>}
          <span className="flex-1" />
          {autosave.savedAt !== null && <span className="text-xs text-muted-foreground" data-saved>{savedText}</span>}
          {onPopOut && (
            <Tip label="Atidaryti atskirame lange">
              <Button size="icon-sm" variant="ghost" aria-label="Atidaryti atskirame lange" onClick={popOut}>
                <ExternalLink className="size-4" />
              </Button>
            </Tip>
          )}
          <Tip label="Uždaryti (juodraštis lieka)">
            <Button size="icon-sm" variant="ghost" aria-label="Uždaryti (juodraštis lieka)" onClick={close}>
              <X className="size-4" />
            </Button>
          </Tip>
        </header>
      )}
      <div className="min-h-0 flex-1 space-y-2 overflow-y-auto p-4">
        {!narrow && <h2 className="text-lg font-semibold" data-raw={draft.subject.trim() ? true : undefined} data-composer-title>{title}</h2>}
        {from && from.accounts.length > 1 && (
          <label className="flex items-center gap-2 text-sm">
            <span className="w-12 text-muted-foreground">Nuo</span>
            <select
              className="flex-1 bg-transparent"
              value={from.active}
              onChange={(e) => {
                autosave.detach();
                from.onPick(e.currentTarget.value);
              }}
            >
              {from.accounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name ? `${a.name} · ${a.email}` : a.email}
                </option>
              ))}
            </select>
          </label>
        )}
        <Field label="Kam">
          <RecipientsInput aria-label="Kam" autoFocus value={draft.to} onChange={(to) => change({ to })} placeholder="vardas@pavyzdys.lt" />
        </Field>
        <Field label="Cc">
          <RecipientsInput aria-label="Cc" value={draft.cc} onChange={(cc) => change({ cc })} />
          {!showBcc && (
            <Button size="sm" variant="ghost" onClick={() => setShowBcc(true)}>
              Bcc
            </Button>
          )}
        </Field>
        {showBcc && (
          <Field label="Bcc">
            <RecipientsInput aria-label="Bcc" autoFocus={draft.bcc === ""} value={draft.bcc} onChange={(bcc) => change({ bcc })} />
          </Field>
        )}
        <Field label="Tema">
          <input aria-label="Tema" className="w-full bg-transparent text-sm outline-none" placeholder="Įrašykite temą" value={draft.subject} onChange={(e) => change({ subject: e.currentTarget.value })} data-composer-subject />
        </Field>
        {ai.ready && (
          <div className="flex items-center gap-2 rounded-md border border-violet-200 px-2 py-1 dark:border-violet-900" data-ai-bar>
            <Sparkles className="size-4 text-violet-500" />
            <input
              className="min-w-0 flex-1 bg-transparent text-sm outline-none"
              placeholder={
                hasNew
                  ? "AI: ką pakeisti? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“"
                  : "AI: aprašykite, ką parašyti (pvz. „priminti apie neapmokėtą sąskaitą Nr. 15“)"
              }
              value={instruction}
              onChange={(e) => setInstruction(e.currentTarget.value)}
              onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), void runAi())}
            />
            <Button size="sm" variant="secondary" disabled={aiBusy || (instruction.trim() === "" && !hasNew)} onClick={() => void runAi()}>
              {aiBusy && <Loader2 className="size-3 animate-spin" />}
              {aiLabel}
            </Button>
          </div>
        )}
        {grammar.panel}
        <BodyEditor
          ref={editor}
          value={draft.body}
          html={startHtml}
          onChange={() => undefined}
          onInput={(body, html) => change({ body, html: html || undefined })}
          onHtml={(html) => (draftRef.current.html ?? "") !== html && change({ html: html || undefined })}
          images={images}
          setImages={setImages}
          placeholder="Laiško tekstas…"
        />
        {signatures.length > 0 && chosenSignature && chosenSignature.body.trim() !== "" && (
          <div className="signature-preview rounded bg-white p-2 text-[13px] text-black opacity-80" style={{ fontFamily: "Arial, Helvetica, sans-serif" }} dangerouslySetInnerHTML={{ __html: sanitizeSignatureHtml(chosenSignature.body) }} />
        )}
        {signatures.length > 1 && (
          <select aria-label="Parašai" className="h-7 bg-transparent text-xs" value={signature} onChange={(e) => setSignature(e.currentTarget.value)}>
            <option value="">—</option>
            {signatures.map((s) => (
              <option key={s.name} value={s.name}>
                {s.name}
              </option>
            ))}
          </select>
        )}
        {showForward && <QuotedBlock title="Persiunčiamas laiškas" message={original} head={forwardHeaderText(original)} />}
        {init.quote && original && <QuotedBlock title="Cituojamas laiškas" message={original} head={init.quote.head} />}
        {(draft.files.length > 0 || (init.forwardAttachments?.length ?? 0) > 0) && (
          <div className="flex flex-wrap gap-2" data-attachments>
            {init.forwardAttachments?.map((a) => (
              <AttachmentChip key={a.attachment_id ?? a.filename} compact attachment={a} onOpen={() => forwardFrom && api.openAttachment(forwardFrom, a.attachment_id ?? "", a.filename).catch((e) => setError(errorText(e)))} />
            ))}
            {draft.files.map((p) => (
              <AttachmentChip
                key={p}
                compact
                attachment={{ filename: fileNameOf(p), mime_type: "", size: sizes[p] ?? 0 }}
                onOpen={() => api.openLocalFile(p).catch((e) => setError(errorText(e)))}
                onRemove={() => change({ files: draftRef.current.files.filter((f) => f !== p) })}
              />
            ))}
          </div>
        )}
      </div>
      <footer className="flex flex-wrap items-center gap-1 border-t border-border px-4 py-2">
        <Tip label="Siųsti (⌘↵)">
          <Button variant={armed ? "destructive" : "default"} disabled={!canSend} onClick={() => void send()} data-send>
            {sending && <Loader2 className="size-4 animate-spin" />}
            {armed ? "Tikrai siųsti?" : "Siųsti"}
          </Button>
        </Tip>
        <SendLater disabled={!canSend} onPick={(at) => void schedule(at)} />
        <FollowUp days={followupDays} onChange={setFollowupDays} />
        <Tip label="Pridėti failą">
          <Button size="icon-sm" variant="ghost" aria-label="Pridėti failą" onClick={() => void addFiles()}>
            <Paperclip className="size-4" />
          </Button>
        </Tip>
        <ImageButton onFiles={(files) => void editor.current?.insertFiles(files)} />
        {!narrow && grammar.button}
        <TemplatesMenu templates={templates} onPick={(body) => change({ body: appendTemplate(draftRef.current.body, body) })} />
        <span className="flex-1" />
        <Tip label="Išmesti">
          <Button size="icon-sm" variant="ghost" aria-label="Išmesti" onClick={discard}>
            <Trash2 className="size-4" />
          </Button>
        </Tip>
      </footer>
      {error && <p className="px-4 pb-2 text-sm text-red-600" data-composer-error data-raw>{error}</p>}
    </div>
  );
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-2 border-b border-border py-1 text-sm">
      <span className="w-12 shrink-0 text-muted-foreground">{label}</span>
      {children}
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

function QuotedBlock({ title, message, head }: { title: string; message: MessageView; head: string }) {
  const [open, setOpen] = useState(false);
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  const sender = (head || s(message.from_addr)).split("\n")[0].split("<")[0].trim();
  return (
    <div className="rounded-md border border-border" data-quoted-block>
      <button type="button" className="flex w-full items-center gap-2 px-2 py-1 text-left text-sm" onClick={() => setOpen(!open)} aria-expanded={open}>
        <span>{open ? "▾" : "▸"}</span>
        <span>{title}</span>
        <span className="truncate text-muted-foreground" data-raw>
          {sender} · {s(message.subject) || "(be temos)"}
        </span>
      </button>
      {open && (
        <div className={cn("max-h-[45vh] overflow-y-auto whitespace-pre-wrap border-t border-border p-2 text-sm")} data-raw>
          {head}
          {"\n\n"}
          {s(message.body_text)}
        </div>
      )}
    </div>
  );
}
