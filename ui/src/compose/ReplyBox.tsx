// The inline reply at the foot of a thread: the same sending, drafts and AI help as the composer.
import { useCallback, useEffect, useRef, useState } from "react";

import { api, type Snippet } from "../api";
import { useAiReady } from "../core/aiReady";
import { Button, Tip, useNarrowScreen } from "../core/components";
import { displayName, errorText, formatListDate, formatMonthDayTime } from "../core/format";
import { asAiTone, draftStore, usePrefs } from "../core/prefs";
import { toast } from "../core/toast";
import { popOutCompose } from "./popOutCompose";
import { BodyEditor, type BodyEditorHandle } from "../editor/BodyEditor";
import { useDraftImages } from "../editor/useDraftImages";
import { RecipientsInput } from "../recipients/RecipientsInput";
import { splitAddresses } from "../recipients/addressList";
import { useDraftAutosave } from "./drafts/DraftAutosave";
import { useGrammar } from "./GrammarReview";
import { discardQuietly, ownDrafts, replyKey } from "./replyDrafts";
import { appendTemplate, buildSendInput, type Outgoing } from "./sendInput";
import { AiBar, aiButtonLabel, BottomBar, Field, HeadActions, LocalFileChips, overlayOpen, sendKey, SignaturePreview, useFileSizes, toastAiChanged, useSendFlow } from "./surface";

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
  const sizes = useFileSizes(files);

  const reset = () => {
    changeText({ body: "" });
    changeFiles([]);
    setInstruction("");
    setFollowupDays(0);
    onClose();
  };

  const flow = useSendFlow({
    surface: "reply",
    outgoing,
    prepare,
    key,
    autosave,
    title: "Atsakymas siunčiamas…",
    init: (input) => ({ threadId, replyToMessageId: input.reply_to_message_id ?? undefined, ...(text.html ? { html: text.html } : {}) }),
    onQueued: reset,
    // Only the drafts this box wrote go after the send; they are noted before it.
    beforeNow: () => ownDrafts(props.draftMessageIds, autosave.draftId),
    onSentNow: async (input, mine) => {
      reset();
      onStatus("Atsakymas išsiųstas");
      toast.success("Atsakymas išsiųstas", { description: `Kam: ${splitAddresses(input.to).map(displayName).filter(Boolean).join(", ")}` });
      await discardQuietly(mine ?? []);
      await reload();
      onOpened();
    },
    onError: onStatus,
  });
  const { send, canSend } = flow;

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
    popOutCompose({ to: outgoing.to, cc: outgoing.cc, bcc: fields.bcc, subject: props.subject, body: text.body, html: text.html, threadId, replyToMessageId: props.replyToMessageId, draftKey: key, draftId: autosave.draftId, files }).then(
      () => {
        changeText({ body: "" });
        changeFiles([]);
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
      if (before.trim() !== "") toastAiChanged();
    } catch (e) {
      onStatus(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const grammar = useGrammar(text.body, (body) => changeText({ body }));
  const hasText = text.body.trim() !== "";
  const aiLabel = aiButtonLabel(hasText, instruction, "Paruošk");

  return (
    <div
      className="space-y-2 rounded-lg border border-border p-3"
      data-reply-box={threadId}
      data-reply-subject={props.subject}
      onKeyDown={(e) => {
        if (!e.defaultPrevented && !overlayOpen()) sendKey(e, canSend, () => void send());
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
        <HeadActions savedText={autosave.savedAt !== null ? "Juodraštis išsaugotas" : null} onPopOut={narrow ? undefined : popOut} onClose={onClose} />
      </div>
      <Field label="Kam">
        <RecipientsInput aria-label="Kam" value={outgoing.to} onChange={(to) => onFields({ to })} />
      </Field>
      <Field label="Cc">
        <RecipientsInput aria-label="Cc" value={outgoing.cc} onChange={(cc) => onFields({ cc })} />
        {!fields.showBcc && (
          <Button size="sm" variant="ghost" onClick={() => onFields({ showBcc: true })}>
            Bcc
          </Button>
        )}
      </Field>
      {fields.showBcc && (
        <Field label="Bcc">
          <RecipientsInput aria-label="Bcc" autoFocus value={fields.bcc} onChange={(bcc) => onFields({ bcc })} />
        </Field>
      )}
      {ai.ready && (
        <AiBar
          placeholder={hasText ? "AI: ką pakeisti tavo tekste? (pvz. „trumpiau“, „mandagiau“) – arba tiesiog „Patobulink“" : "AI: ką atsakyti? (pvz. „patvirtink susitikimą antradienį“)"}
          instruction={instruction}
          onInstruction={setInstruction}
          onRun={() => void runAi(instruction)}
          busy={busy}
          disabled={busy}
          label={aiLabel}
        >
          <select aria-label="Tonas" className="h-7 bg-transparent text-xs" value={tone} onChange={(e) => setTone(e.currentTarget.value)}>
            {tones.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          {prefs.quickReplies
            .filter((q) => q.name.trim() !== "")
            .map((q) => (
              <Tip key={q.name} label={q.body}>
                <Button size="sm" variant="outline" disabled={busy} onClick={() => void runAi(q.body || q.name)}>
                  <span data-raw>{q.name}</span>
                </Button>
              </Tip>
            ))}
        </AiBar>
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
      <SignaturePreview signature={signature} />
      {files.length > 0 && (
        <div className="flex flex-wrap gap-2" data-reply-files>
          <LocalFileChips files={files} sizes={sizes} onError={onStatus} onRemove={(p) => changeFiles(files.filter((f) => f !== p))} />
        </div>
      )}
      <div className="flex flex-wrap items-center gap-1">
        <BottomBar
          send={{ armed: flow.armed, sending: flow.sending, disabled: !canSend, onSend: () => void send(), busyText: "Siunčiama…" }}
          scheduleDisabled={!hasText || flow.sending}
          onSchedule={(at) => void schedule(at)}
          followupDays={followupDays}
          onFollowup={setFollowupDays}
          files={files}
          onFiles={changeFiles}
          onError={onStatus}
          onImages={(list) => void editor.current?.insertFiles(list)}
          onEmoji={narrow ? null : (emoji) => editor.current?.insertText(emoji)}
          grammarButton={narrow ? null : grammar.button}
          templates={templates}
          onTemplate={(body) => changeText({ body: appendTemplate(textRef.current.body, body) })}
          discardLabel="Išmesti juodraštį"
          onDiscard={() => void discard()}
        />
      </div>
    </div>
  );
}
