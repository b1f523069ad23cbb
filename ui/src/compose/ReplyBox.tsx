// The inline reply at the foot of a thread: the same sending, drafts and AI help as the composer.
import { ExternalLink, Loader2, Paperclip, Sparkles, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";

import { api, type Snippet } from "../api";
import { useAiReady } from "../core/aiReady";
import { AttachmentChip, Button, Tip, useNarrowScreen } from "../core/components";
import { displayName, errorText, formatListDate, formatMonthDayTime } from "../core/format";
import { asAiTone, draftStore, usePrefs } from "../core/prefs";
import { sanitizeSignatureHtml } from "../core/sanitize";
import { toast } from "../core/toast";
import { openDialog } from "../platform";
import { popOutCompose } from "../popouts/popOutCompose";
import { BodyEditor, type BodyEditorHandle } from "../editor/BodyEditor";
import { useDraftImages } from "../editor/useDraftImages";
import { RecipientsInput } from "../recipients/RecipientsInput";
import { ImageButton } from "./Composer";
import { useDraftAutosave } from "./drafts/DraftAutosave";
import { useGrammar } from "./GrammarReview";
import { queueDelayedSend } from "./queueDelayedSend";
import { discardQuietly, ownDrafts, replyKey } from "./replyDrafts";
import { addPaths, appendTemplate, buildSendInput, fileNameOf, sendEnabled, type Outgoing } from "./sendInput";
import { FollowUp, SendLater } from "./SendLater";
import { TemplatesMenu } from "./TemplatesMenu";

// The reader holds the field overrides: starting a reply drops them, a resumed draft sets them.
export interface ReplyFields {
  to: string | null;
  cc: string | null;
  bcc: string;
  showBcc: boolean;
}

export const noOverrides: ReplyFields = { to: null, cc: null, bcc: "", showBcc: false };

export interface ReplyBoxProps {
  threadId: string;
  replyAll: boolean;
  // The computed reply recipients and subject; the fields' overrides win.
  to: string;
  cc: string;
  subject: string;
  replyToMessageId: string;
  // An earlier message chosen for the answer (not the last one), with the way back.
  answering?: { from: string; date: number } | null;
  onAnswerLast?: () => void;
  // The thread's draft messages, for the drafts this box wrote.
  draftMessageIds: string[];
  fields: ReplyFields;
  onFields: (patch: Partial<ReplyFields>) => void;
  // The attachments live with the reader, which also takes dropped files.
  files: string[];
  onFiles: (next: string[]) => void;
  // Text to insert as a quotation; `onQuoted` once it is in.
  quote: string;
  onQuoted: () => void;
  templates: Snippet[];
  signatures: Snippet[];
  sigDefault: string;
  onStatus: (text: string) => void;
  onOpened: () => void;
  reload: () => Promise<void>;
  onClose: () => void;
}

const armMs = 4000;
const tones = [
  ["formal", "Dalykiškas"],
  ["friendly", "Draugiškas"],
  ["short", "Trumpas"],
] as const;

interface ReplyText {
  body: string;
  html?: string;
}

export function ReplyBox(props: ReplyBoxProps) {
  const { threadId, templates, signatures, sigDefault, onStatus, onOpened, reload, onClose, fields, onFields, files, onFiles: changeFiles, quote, onQuoted } = props;
  const key = replyKey(threadId);
  const { prefs } = usePrefs();
  const ai = useAiReady();
  const narrow = useNarrowScreen();
  const [text, setText] = useState<ReplyText>(() => draftStore.get<ReplyText>(key) ?? { body: "" });
  const textRef = useRef(text);
  const [startHtml] = useState(() => text.html);
  const [instruction, setInstruction] = useState("");
  const [tone, setTone] = useState<string>(asAiTone(prefs.aiTone));
  const [busy, setBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const [armed, setArmed] = useState(false);
  const [followupDays, setFollowupDays] = useState(0);
  const { images, setImages, prepare } = useDraftImages(key);
  const editor = useRef<BodyEditorHandle>(null);
  const signature = signatures.find((s) => s.name === sigDefault);

  const changeText = useCallback(
    (next: ReplyText) => {
      textRef.current = next;
      // A blank reply leaves no entry, so a mailbox draft of the thread can take its place later.
      if (next.body.trim() === "" && !next.html) draftStore.removeOne(key);
      else draftStore.set(key, next.html ? next : { body: next.body });
      setText(next);
    },
    [key],
  );
  useEffect(() => {
    if (quote === "") return;
    editor.current?.insertQuote(quote);
    onQuoted();
  }, [quote, onQuoted]);

  const outgoing: Outgoing = {
    to: fields.to ?? props.to,
    cc: fields.cc ?? props.cc,
    bcc: fields.bcc,
    subject: props.subject,
    body: text.body,
    html: text.html ?? "",
    files,
    threadId,
    replyToMessageId: props.replyToMessageId,
    forwardFrom: null,
    forwardHead: null,
    quote: null,
    signatureHtml: signature?.body ?? "",
    followupDays,
  };
  const autosave = useDraftAutosave(key, buildSendInput(outgoing, "save", null, []), true, null, true, false);
  const canSend = sendEnabled("reply", outgoing, sending);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), armMs);
    return () => clearTimeout(t);
  }, [armed]);

  const reset = () => {
    changeText({ body: "" });
    changeFiles([]);
    setInstruction("");
    setFollowupDays(0);
    onClose();
  };

  const send = async () => {
    if (!canSend) return;
    if (prefs.confirmSend && !armed) return setArmed(true);
    setArmed(false);
    setSending(true);
    try {
      const seconds = prefs.undoSendSec ?? 10;
      const input = buildSendInput(outgoing, seconds > 0 ? "delayed" : "send", autosave.draftId, await prepare(text.body));
      if (seconds > 0) {
        const init = { threadId, replyToMessageId: input.reply_to_message_id ?? undefined, ...(text.html ? { html: text.html } : {}) };
        await queueDelayedSend(input, seconds, "Atsakymas siunčiamas…", init, [key]);
        autosave.end("sent");
        reset();
      } else {
        const mine = await ownDrafts(props.draftMessageIds, autosave.draftId);
        await api.sendEmail(input);
        autosave.end("sent");
        autosave.clear(false);
        reset();
        onStatus("Atsakymas išsiųstas");
        toast.success("Atsakymas išsiųstas", { description: `Kam: ${input.to.split(",").map((a) => displayName(a.trim())).filter(Boolean).join(", ")}` });
        await discardQuietly(mine);
        await reload();
        onOpened();
      }
    } catch (e) {
      onStatus(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const schedule = async (at: number) => {
    if (text.body.trim() === "") return;
    try {
      await api.scheduleSend(buildSendInput(outgoing, "schedule", null, await prepare(text.body)), at);
      autosave.end("sent");
      autosave.clear(true);
      reset();
      onStatus(`Bus išsiųsta ${formatMonthDayTime(at)} (programa turi būti įjungta)`);
    } catch (e) {
      onStatus(errorText(e));
    }
  };

  const discard = async () => {
    autosave.end("discarded");
    reset();
    autosave.clear(false);
    try {
      await api.discardThreadDrafts(threadId);
      toast.success("Juodraštis ištrintas");
    } catch (e) {
      toast.error(`Nepavyko ištrinti juodraščio: ${errorText(e)}`);
    }
    await reload().catch(() => undefined);
    onOpened();
  };

  const popOut = () => {
    autosave.end("popped");
    popOutCompose({ to: outgoing.to, cc: outgoing.cc, bcc: fields.bcc, subject: props.subject, body: text.body, html: text.html, threadId, replyToMessageId: props.replyToMessageId, draftKey: key, draftId: autosave.draftId }).then(
      () => {
        changeText({ body: "" });
        onClose();
      },
      (e) => toast.error(errorText(e)),
    );
  };

  const runAi = async (withInstruction: string) => {
    setBusy(true);
    const before = textRef.current.body;
    try {
      const answer = await api.draftReply(threadId, tone, withInstruction, before);
      changeText({ body: answer });
      if (before.trim() !== "") toast.success("AI pakeitė tekstą", { description: "Ankstesnį tekstą grąžinsi su ⌘Z" });
    } catch (e) {
      onStatus(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const grammar = useGrammar(text.body, (body) => changeText({ body }));
  const hasText = text.body.trim() !== "";
  const aiLabel = hasText ? (instruction.trim() ? "Pakeisk" : "Patobulink") : "Paruošk";

  return (
    <div
      className="space-y-2 rounded-lg border border-border p-3"
      data-reply-box={threadId}
      data-reply-subject={props.subject}
      onKeyDown={(e) => {
        if (e.defaultPrevented || document.querySelector('[role="menu"], [role="listbox"], [role="dialog"]')) return;
        if ((e.ctrlKey || e.metaKey) && e.key === "Enter" && canSend) {
          e.preventDefault();
          void send();
        }
      }}
    >
      <div className="flex items-center gap-2 text-sm">
        <span className="font-medium">{props.replyAll ? "Atsakyti visiems" : "Atsakyti"}</span>
        {props.answering && (
          <>
            <span className="text-muted-foreground">
              į laišką: <span data-raw>{displayName(props.answering.from)}</span> · {formatListDate(props.answering.date)}
            </span>
            <Button size="sm" variant="link" onClick={props.onAnswerLast}>
              Atsakyti į paskutinį laišką
            </Button>
          </>
        )}
        <span className="flex-1" />
        {autosave.savedAt !== null && <span className="text-xs text-muted-foreground">Juodraštis išsaugotas</span>}
        {!narrow && (
          <Tip label="Atidaryti atskirame lange">
            <Button size="icon-sm" variant="ghost" aria-label="Atidaryti atskirame lange" onClick={popOut}>
              <ExternalLink className="size-4" />
            </Button>
          </Tip>
        )}
        <Tip label="Uždaryti (juodraštis lieka)">
          <Button size="icon-sm" variant="ghost" aria-label="Uždaryti (juodraštis lieka)" onClick={onClose}>
            <X className="size-4" />
          </Button>
        </Tip>
      </div>
      <div className="flex items-center gap-2 border-b border-border text-sm">
        <span className="w-12 text-muted-foreground">Kam</span>
        <RecipientsInput aria-label="Kam" value={outgoing.to} onChange={(to) => onFields({ to })} />
      </div>
      <div className="flex items-center gap-2 border-b border-border text-sm">
        <span className="w-12 text-muted-foreground">Cc</span>
        <RecipientsInput aria-label="Cc" value={outgoing.cc} onChange={(cc) => onFields({ cc })} />
        {!fields.showBcc && (
          <Button size="sm" variant="ghost" onClick={() => onFields({ showBcc: true })}>
            Bcc
          </Button>
        )}
      </div>
      {fields.showBcc && (
        <div className="flex items-center gap-2 border-b border-border text-sm">
          <span className="w-12 text-muted-foreground">Bcc</span>
          <RecipientsInput aria-label="Bcc" autoFocus value={fields.bcc} onChange={(bcc) => onFields({ bcc })} />
        </div>
      )}
      {ai.ready && (
        <div className="flex flex-wrap items-center gap-2 rounded-md border border-violet-200 px-2 py-1 dark:border-violet-900" data-ai-bar>
          <Sparkles className="size-4 text-violet-500" />
          <input
            className="min-w-0 flex-1 bg-transparent text-sm outline-none"
            placeholder={hasText ? "AI: ką pakeisti tavo tekste? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“" : "AI: ką atsakyti? (pvz. „patvirtink susitikimą antradienį“)"}
            value={instruction}
            onChange={(e) => setInstruction(e.currentTarget.value)}
            onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), void runAi(instruction))}
          />
          <select aria-label="Tonas" className="h-7 bg-transparent text-xs" value={tone} onChange={(e) => setTone(e.currentTarget.value)}>
            {tones.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => void runAi(instruction)}>
            {busy && <Loader2 className="size-3 animate-spin" />}
            {aiLabel}
          </Button>
          {prefs.quickReplies
            .filter((q) => q.name.trim() !== "")
            .map((q) => (
              <Tip key={q.name} label={q.body}>
                <Button size="sm" variant="outline" disabled={busy} onClick={() => void runAi(q.body || q.name)}>
                  <span data-raw>{q.name}</span>
                </Button>
              </Tip>
            ))}
        </div>
      )}
      {grammar.panel}
      <BodyEditor
        ref={editor}
        id="reply-box"
        value={text.body}
        html={startHtml}
        onChange={() => undefined}
        onInput={(body, html) => changeText({ body, html: html || undefined })}
        onHtml={(html) => (textRef.current.html ?? "") !== html && changeText({ ...textRef.current, html: html || undefined })}
        images={images}
        setImages={setImages}
        placeholder={ai.ready ? "Rašykite atsakymą arba paprašykite AI paruošti…" : "Rašykite atsakymą…"}
      />
      {signature && signature.body.trim() !== "" && (
        <div className="signature-preview rounded bg-white p-2 text-[13px] text-black opacity-80" style={{ fontFamily: "Arial, Helvetica, sans-serif" }} dangerouslySetInnerHTML={{ __html: sanitizeSignatureHtml(signature.body) }} />
      )}
      {files.length > 0 && (
        <div className="flex flex-wrap gap-2" data-reply-files>
          {files.map((p) => (
            <AttachmentChip key={p} compact attachment={{ filename: fileNameOf(p), mime_type: "", size: 0 }} onOpen={() => api.openLocalFile(p).catch((e) => onStatus(errorText(e)))} onRemove={() => changeFiles(files.filter((f) => f !== p))} />
          ))}
        </div>
      )}
      <div className="flex flex-wrap items-center gap-1">
        <Button variant={armed ? "destructive" : "default"} disabled={!canSend} onClick={() => void send()} data-send>
          {sending && <Loader2 className="size-4 animate-spin" />}
          {armed ? "Tikrai siųsti?" : sending ? "Siunčiama…" : "Siųsti"}
        </Button>
        <SendLater disabled={!hasText || sending} onPick={(at) => void schedule(at)} />
        <FollowUp days={followupDays} onChange={setFollowupDays} />
        <Tip label="Pridėti failą">
          <Button
            size="icon-sm"
            variant="ghost"
            aria-label="Pridėti failą"
            onClick={() =>
              void openDialog({ multiple: true }).then(
                (chosen) => chosen && changeFiles(addPaths(files, Array.isArray(chosen) ? chosen : [chosen])),
                (e) => onStatus(errorText(e)),
              )
            }
          >
            <Paperclip className="size-4" />
          </Button>
        </Tip>
        <ImageButton onFiles={(list) => void editor.current?.insertFiles(list)} />
        {!narrow && grammar.button}
        <TemplatesMenu templates={templates} onPick={(body) => changeText({ body: appendTemplate(textRef.current.body, body) })} />
        <span className="flex-1" />
        <Tip label="Išmesti juodraštį">
          <Button size="icon-sm" variant="ghost" aria-label="Išmesti juodraštį" onClick={() => void discard()}>
            <Trash2 className="size-4" />
          </Button>
        </Tip>
      </div>
    </div>
  );
}
