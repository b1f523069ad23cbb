// The full composer: a new message, a forward, an answer to a forwarded message's author or an opened draft.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { ChevronDown, ChevronRight, Forward } from "lucide-react";

import { api, type AccountView, type MessageView, type Snippet } from "../api";
import { MessageBody, PlainBody } from "../body";
import { useAiReady } from "../core/aiReady";
import { AttachmentChip, Button, useNarrowScreen } from "../core/components";
import { errorText, formatMonthDayTime } from "../core/format";
import { isMacLike } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { BodyEditor, type BodyEditorHandle } from "../editor/BodyEditor";
import { useDraftImages } from "../editor/useDraftImages";
import { RecipientsInput } from "../recipients/RecipientsInput";
import { useDraftAutosave } from "./drafts/DraftAutosave";
import { readLocalDraft, writeLocalDraft, type LocalDraft } from "../core/draftKeys";
import { useGrammar } from "./GrammarReview";
import { forwardHeaderText, splitQuoteStrict } from "../quote";
import { addPaths, appendTemplate, buildSendInput, type Outgoing } from "./sendInput";
import { AiBar, aiButtonLabel, BottomBar, DropOverlay, Field, HeadActions, LocalFileChips, overlayOpen, sendKey, SignaturePreview, useFileSizes, toastAiChanged, useFileDrop, useSendFlow } from "./surface";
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

const forwardLine = /-{10}\n\n(Persiųstas laiškas|Forwarded message)\n\n-{10}/;

function startDraft(init: ComposeInit, key: string): LocalDraft {
  const local = readLocalDraft(key);
  return {
    to: local?.to ?? init.to ?? "",
    cc: local?.cc ?? init.cc ?? "",
    bcc: local?.bcc ?? init.bcc ?? "",
    subject: local?.subject ?? init.subject ?? "",
    body: local?.body ?? init.body ?? "",
    html: local ? local.html : init.html,
    files: local?.files ?? init.files ?? [],
  };
}

export function Composer({ init, templates, signatures, sigDefault, onClose, onSent, onPopOut, from, popped = false }: ComposerProps) {
  const key = init.draftKey ?? "new";
  const ai = useAiReady();
  const narrow = useNarrowScreen();
  const [draft, setDraft] = useState<LocalDraft>(() => startDraft(init, key));
  const draftRef = useRef(draft);
  const [startHtml] = useState(() => draft.html);
  const [showBcc, setShowBcc] = useState(draft.bcc.trim() !== "");
  const [original, setOriginal] = useState<MessageView | null>(null);
  const [instruction, setInstruction] = useState("");
  const [aiBusy, setAiBusy] = useState(false);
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
  const sizes = useFileSizes(draft.files);
  const addFiles = (paths: readonly string[]) => change({ files: addPaths(draftRef.current.files, paths) });
  const dragging = useFileDrop(addFiles);
  const flow = useSendFlow({
    surface: "composer",
    outgoing,
    prepare,
    key,
    autosave,
    title: "Siunčiama…",
    init: () => ({ ...init, draftKey: key, followupDays }),
    onStart: () => setError(""),
    onQueued: () => onSent(""),
    onSentNow: () => onSent(),
    onError: setError,
  });
  const { send, canSend } = flow;

  // Start: copied attachments of a stored draft, file sizes, the forwarded or quoted original.
  useEffect(() => {
    if (init.draftFrom && draftRef.current.files.length === 0)
      api.attachmentsToFiles(init.draftFrom).then((paths) => change({ files: addPaths(draftRef.current.files, paths) }), () => undefined);
    const source = forwardFrom ?? init.quote?.from;
    if (source) api.messageLocal(source).then((m) => m && setOriginal(m), () => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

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
      if (main.trim() !== "") toastAiChanged();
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
    if (e.defaultPrevented || overlayOpen() || sendKey(e, canSend, () => void send())) return;
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const title = draft.subject.trim() || (forwardFrom ? "Persiųsti" : init.draftId ? "Juodraštis" : "Naujas laiškas");
  const { main: newPart } = useMemo(() => splitQuoteStrict(draft.body), [draft.body]);
  const hasNew = newPart.trim() !== "";
  const aiLabel = aiButtonLabel(hasNew, instruction, "Parašyk");
  const showForward = forwardFrom && original && !forwardLine.test(draft.body);
  const savedText = narrow ? "Išsaugota" : "Juodraštis išsaugotas";

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-composer={key} onKeyDown={onKeyDown}>
      {!popped && (
        <header className="flex items-center gap-2 border-b border-border px-4 py-2" data-drag-region>
          {narrow && <span className="min-w-0 flex-1 truncate font-semibold" data-raw>{title}</span>}
          <HeadActions savedText={autosave.savedAt !== null ? savedText : null} onPopOut={onPopOut && popOut} onClose={close} />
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
          <AiBar
            placeholder={hasNew ? "AI: ką pakeisti? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“" : "AI: aprašykite, ką parašyti (pvz. „priminti apie neapmokėtą sąskaitą Nr. 15“)"}
            instruction={instruction}
            onInstruction={setInstruction}
            onRun={() => void runAi()}
            busy={aiBusy}
            disabled={aiBusy || (instruction.trim() === "" && !hasNew)}
            label={aiLabel}
          />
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
        {signatures.length > 0 && <SignaturePreview signature={chosenSignature} />}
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
        {showForward && <QuotedBlock title="Persiunčiamas laiškas" message={original} head={forwardHeaderText(original)} html={original.body_html} />}
        {init.quote && original && <QuotedBlock title="Cituojamas laiškas" message={original} head={init.quote.head} html={init.quote.html} />}
        {(draft.files.length > 0 || (init.forwardAttachments?.length ?? 0) > 0) && (
          <div className="flex flex-wrap gap-2" data-attachments>
            {init.forwardAttachments?.map((a) => (
              <AttachmentChip key={a.attachment_id ?? a.filename} compact attachment={a} onOpen={() => forwardFrom && api.openAttachment(forwardFrom, a.attachment_id ?? "", a.filename).catch((e) => setError(errorText(e)))} />
            ))}
            <LocalFileChips files={draft.files} sizes={sizes} onError={setError} onRemove={(p) => change({ files: draftRef.current.files.filter((f) => f !== p) })} />
          </div>
        )}
      </div>
      <footer className="flex flex-wrap items-center gap-1 border-t border-border px-4 py-2">
        <BottomBar
          send={{ armed: flow.armed, sending: flow.sending, disabled: !canSend, onSend: () => void send(), tip: "Siųsti (⌘↵)" }}
          scheduleDisabled={!canSend}
          onSchedule={(at) => void schedule(at)}
          followupDays={followupDays}
          onFollowup={setFollowupDays}
          files={draft.files}
          onFiles={addFiles}
          onError={setError}
          onImages={(files) => void editor.current?.insertFiles(files)}
          onEmoji={narrow ? null : (emoji) => editor.current?.insertText(emoji)}
          grammarButton={narrow ? null : grammar.button}
          templates={templates}
          onTemplate={(body) => change({ body: appendTemplate(draftRef.current.body, body) })}
          savedText={popped && !isMacLike && autosave.savedAt !== null ? "Juodraštis išsaugotas" : null}
          discardLabel="Išmesti"
          onDiscard={discard}
        />
      </footer>
      {error && <p className="px-4 pb-2 text-sm text-red-600" data-composer-error data-raw>{error}</p>}
      {dragging && <DropOverlay text="Paleisk – failai bus pridėti prie laiško" />}
    </div>
  );
}

// The original under the body: its formatted body through the body view, the text only when it has none.
function QuotedBlock({ title, message, head, html }: { title: string; message: MessageView; head: string; html: string }) {
  const { prefs } = usePrefs();
  const [open, setOpen] = useState(false);
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  const sender = (head || s(message.from_addr)).split("\n")[0].split("<")[0].trim();
  return (
    <div className="rounded-md border border-border" data-quoted-block>
      <button type="button" className="flex w-full items-center gap-2 px-2 py-1 text-left text-sm" onClick={() => setOpen(!open)} aria-expanded={open}>
        {open ? <ChevronDown className="size-4 shrink-0" /> : <ChevronRight className="size-4 shrink-0" />}
        <Forward className="size-4 shrink-0 text-muted-foreground" />
        <span>{title}</span>
        <span className="truncate text-muted-foreground" data-raw>
          {sender} · {s(message.subject) || "(be temos)"}
        </span>
      </button>
      {open && (
        <div className="max-h-[45vh] space-y-2 overflow-y-auto border-t border-border p-2 text-sm" data-raw>
          <div className="whitespace-pre-wrap text-muted-foreground" data-quoted-head>
            {head}
          </div>
          {html ? <MessageBody html={html} messageId={message.id} attachments={message.attachments ?? []} blockRemote={prefs.remoteImages === "ask"} /> : <PlainBody text={s(message.body_text)} />}
        </div>
      )}
    </div>
  );
}
