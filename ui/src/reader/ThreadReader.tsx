// One conversation: its cards, the actions, the summary, the project and labels, and the reply box.
import { ArrowLeft, Loader2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { api, type Label, type MessageView, type Project, type Snippet } from "../api";
import { useNarrowScreen } from "../core/components";
import { errorText } from "../core/format";
import { useAiReady } from "../core/aiReady";
import { draftStore, usePrefs } from "../core/prefs";
import { toast } from "../core/toast";
import { translate } from "../core/i18n";
import { listen, saveDialog } from "../platform";
import { popOutMessage } from "../core/popOut";
import { openPreview } from "../preview";
import { splitQuote } from "../quote";
import { ActionsBar, BottomReplies } from "./ActionsBar";
import { applyAction, collapsed, derive, isDraft, isMine, isTrashed, labelsOf, ownAddresses, reactionBlocked, summaryAttachments } from "./derive";
import { EventEditorSlot, type EventEditorInit } from "./EventEditorSlot";
import { authorInit, authorTarget, forwardInit, type ForwardInit } from "./forwardInit";
import { MessageCard } from "./MessageCard";
import { ProjectSelect } from "./ProjectSelect";
import { noOverrides, ReplySlot, type ReplyFields } from "./ReplySlot";
import { keepReplyFiles, resumeDraftReply } from "../compose/replyDrafts";
import { addPaths } from "../compose/sendInput";
import { DropOverlay, useFileDrop } from "../compose/surface";
import { openStoredDraft } from "../compose/drafts/convert";
import { splitAddresses } from "../recipients/addressList";
import { replyTarget } from "./replyTarget";
import { selectionQuote } from "./selection";
import { SummaryPanel } from "./SummaryPanel";
import { LabelChips } from "./LabelChips";
import { highlightOf } from "../body/search";
import { useRenderTime } from "../lang";

export type ReaderAction = "done" | "archive" | "inbox" | "trash" | "untrash" | "read" | "unread" | "star" | "unstar";

export interface ThreadReaderProps {
  threadId: string;
  onlyMessage?: string | null;
  popped?: boolean;
  onBack?: () => void;
  accountEmail: string;
  ownEmails: string[];
  onOpened?: () => void;
  onAction: (action: string, extra?: { label?: string; run?: () => Promise<unknown> }) => Promise<boolean>;
  onForward: (init: ForwardInit) => void;
  onEditDraft: (init: Record<string, unknown>) => void;
  onStatus: (text: string) => void;
  templates?: Snippet[];
  signatures?: Snippet[];
  sigDefault?: string;
  projects: Project[];
  onProjectChange?: () => void;
  labels?: Label[] | null;
  onLabelsChanged?: () => void;
  onThreadLabels?: (threadId: string, add: string[], remove: string[]) => void;
  version?: string;
  initialCmd?: { cmd: string; at: number } | null;
  highlight?: string | null;
  now?: () => number;
}

// Orphan drafts open once per thread while the page stays loaded.
const draftOpened = new Set<string>();
// Two reactions within one clock tick still need ids of their own.
let localReactions = 0;
const localReactionPrefix = "local-reaction-";

// The fresh list, with the reactions sent from here that no sync has brought back yet.
function withUnsyncedReactions(fresh: MessageView[], shown: MessageView[], own: Set<string>): MessageView[] {
  const synced = (local: MessageView) => fresh.some((m) => m.reaction === local.reaction && m.in_reply_to === local.in_reply_to && isMine(m, own));
  const unsynced = shown.filter((m) => m.id.startsWith(localReactionPrefix) && !synced(m));
  return unsynced.length ? [...fresh, ...unsynced] : fresh;
}

const newestNonReaction = (list: MessageView[]) => [...list].reverse().find((m) => !m.reaction) ?? list[list.length - 1];

export function ThreadReader(props: ThreadReaderProps) {
  useRenderTime("reader");
  const { threadId, onlyMessage, accountEmail, ownEmails, highlight } = props;
  const now = props.now ?? Date.now;
  const { prefs } = usePrefs();
  const ai = useAiReady();
  const narrow = useNarrowScreen();
  const [messages, setMessages] = useState<MessageView[]>([]);
  const [loading, setLoading] = useState(true);
  const [openSet, setOpenSet] = useState<Set<string>>(new Set());
  const [fresh, setFresh] = useState<Set<string>>(new Set());
  const [allShown, setAllShown] = useState(false);
  const [summary, setSummary] = useState("");
  const [summaryBusy, setSummaryBusy] = useState(false);
  const [reply, setReply] = useState<{ open: boolean; all: boolean; target: string | null }>({ open: false, all: prefs.replyAllDefault, target: null });
  const [pendingQuote, setPendingQuote] = useState("");
  const [replyFields, setReplyFields] = useState<ReplyFields>(noOverrides);
  const [replyFiles, setReplyFiles] = useState<string[]>(() => draftStore.get<string[]>(`reply:${threadId}:files`) ?? []);
  const [quoteButton, setQuoteButton] = useState<{ x: number; y: number; text: string } | null>(null);
  const [eventInit, setEventInit] = useState<EventEditorInit | null>(null);
  const [labelSignal, setLabelSignal] = useState(0);
  const [snoozeSignal, setSnoozeSignal] = useState<number | undefined>(undefined);
  const [snoozing, setSnoozing] = useState(false);
  const token = useRef(0);
  const shownOnce = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);
  const messagesRef = useRef(messages);
  messagesRef.current = messages;

  const own = useMemo(() => ownAddresses(accountEmail, ownEmails), [accountEmail, ownEmails]);
  const d = useMemo(() => derive(messages, accountEmail, onlyMessage), [messages, accountEmail, onlyMessage]);
  const target = useMemo(() => replyTarget(d.visible, own, reply.all, reply.target), [d.visible, own, reply.all, reply.target]);
  const author = useMemo(() => authorTarget(d.visible, own), [d.visible, own]);
  const pattern = useMemo(() => highlightOf(highlight), [highlight]);

  const autoSummary = useCallback(
    async (list: MessageView[], live: () => boolean) => {
      const real = list.filter((m) => !isDraft(m) && !isTrashed(m));
      if (real.length === 0 || !ai.ready) return;
      const length = real.reduce((n, m) => n + (m.body_text ? splitQuote(m.body_text).main : m.snippet).length, 0);
      const long = real.length >= 3 || length > 1500;
      const last = real[real.length - 1];
      const automatic = long && prefs.aiThreadSummaryAuto && last.category !== "newsletter" && last.category !== "info";
      if (automatic) setSummaryBusy(true);
      try {
        const text = await api.summarizeThread(threadId, { cachedOnly: !automatic });
        if (live() && text) setSummary(text);
      } catch {
        // Automatic summaries fail silently.
      } finally {
        if (live() && automatic) setSummaryBusy(false);
      }
    },
    [ai.ready, prefs.aiThreadSummaryAuto, threadId],
  );

  const matching = useCallback(
    (list: MessageView[]) => (pattern ? list.filter((m) => new RegExp(pattern.source, pattern.flags.replace("g", "")).test(`${m.subject}\n${m.body_text}`)) : []),
    [pattern],
  );

  // Loading, once per thread.
  useEffect(() => {
    const mine = ++token.current;
    const live = () => token.current === mine;
    let timer: ReturnType<typeof setTimeout> | null = null;
    setLoading(true);
    void api
      .threadLocal(threadId)
      .then((answer) => {
        const local = answer ?? [];
        if (!live() || shownOnce.current || local.length === 0) return;
        shownOnce.current = true;
        setMessages(local);
        const newest = newestNonReaction(local);
        setOpenSet(new Set(newest ? [newest.id] : []));
        setLoading(false);
      })
      .catch(() => undefined);
    const markRead = prefs.markRead;
    api
      .openThread(threadId, markRead === "open")
      .then((answer) => {
        const list = answer ?? [];
        if (!live()) return;
        const hadLocal = shownOnce.current;
        shownOnce.current = true;
        setMessages(list);
        // A draft reply of the thread opens again; the local copy, when there is one, is the newer text.
        const draft = [...list].reverse().find((m) => isDraft(m) && !isTrashed(m));
        if (draft && list.some((m) => !isDraft(m)))
          void resumeDraftReply(threadId, draft).then((resumed) => {
            if (!live()) return;
            if (resumed) setReplyFields({ ...noOverrides, to: draft.to_addr, cc: draft.cc });
            setReply((r) => ({ ...r, open: true }));
          });
        void autoSummary(list, live);
        const newest = newestNonReaction(list);
        const hits = matching(list).map((m) => m.id);
        setOpenSet((prev) => new Set([...(hadLocal ? prev : []), ...(newest ? [newest.id] : []), ...hits]));
        if (hits.length > 0 && list.length >= 5) setAllShown(true);
        if (markRead === "open") props.onOpened?.();
        else if (markRead === "delay" && list.some((m) => m.is_unread)) {
          timer = setTimeout(() => {
            if (!live()) return;
            void api
              .threadAction(threadId, "read")
              .then(() => live() && props.onOpened?.())
              .catch(() => undefined);
          }, 3000);
        }
      })
      .catch((e) => live() && props.onStatus(errorText(e)))
      .finally(() => live() && setLoading(false));
    return () => {
      token.current++;
      if (timer) clearTimeout(timer);
    };
    // One load per thread; the other inputs are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [threadId]);

  // Refresh when the host's list shows a newer state of the thread.
  const lastVersion = useRef(props.version);
  useEffect(() => {
    if (props.version === lastVersion.current) return;
    lastVersion.current = props.version;
    const mine = token.current;
    void api
      .openThread(threadId, false)
      .then((answer) => {
        const list = answer ?? [];
        if (token.current !== mine) return;
        const known = new Set(messagesRef.current.map((m) => m.id));
        const added = list.filter((m) => !known.has(m.id) && !m.reaction && !isDraft(m));
        const others = added.filter((m) => !isMine(m, own));
        setOpenSet((prev) => new Set([...prev, ...added.map((m) => m.id)]));
        if (others.length) {
          setFresh((prev) => new Set([...prev, ...others.map((m) => m.id)]));
          const lastId = others[others.length - 1].id;
          setTimeout(() => document.querySelector(`[data-message-card="${CSS.escape(lastId)}"]`)?.scrollIntoView({ behavior: "smooth", block: "nearest" }), 150);
        }
        setMessages(withUnsyncedReactions(list, messagesRef.current, own));
        props.onOpened?.();
      })
      .catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.version]);

  // Drafts-only threads open their first draft once.
  useEffect(() => {
    if (loading || d.visible.length > 0 || d.drafts.length === 0 || draftOpened.has(threadId)) return;
    draftOpened.add(threadId);
    void editDraft(d.drafts[0]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading, d.visible.length, d.drafts.length, threadId]);

  const clearFresh = useCallback(() => {
    if (fresh.size === 0) return;
    setFresh(new Set());
    void api
      .threadAction(threadId, "read")
      .then(() => props.onOpened?.())
      .catch(() => undefined);
  }, [fresh.size, threadId, props]);

  const act = useCallback(
    async (action: string) => {
      const before = messagesRef.current;
      setMessages(applyAction(before, action));
      if (!(await props.onAction(action))) setMessages(before);
    },
    [props],
  );

  const startReply = useCallback(
    (all: boolean, to?: MessageView) => {
      setPendingQuote((q) => q || selectionQuote(listRef.current));
      setQuoteButton(null);
      clearFresh();
      setReplyFields(noOverrides);
      setReply({ open: true, all, target: to?.id ?? null });
      setTimeout(() => {
        document.getElementById("reply-box")?.focus({ preventScroll: true });
        const section = document.getElementById("reply-composer");
        if (!section) return;
        const box = listRef.current;
        const fits = box ? section.offsetHeight <= box.clientHeight - 16 : true;
        section.scrollIntoView({ block: fits ? "end" : "start" });
      }, 60);
    },
    [clearFresh],
  );

  const forward = useCallback((m: MessageView) => props.onForward(forwardInit(m)), [props]);

  // After a reply's send or discard; a failed reload drops the drafts that were shown.
  const reloadThread = useCallback(async () => {
    const mine = token.current;
    try {
      const list = (await api.openThread(threadId, false)) ?? [];
      if (token.current === mine) setMessages(list);
    } catch {
      if (token.current === mine) setMessages((list) => list.filter((m) => !isDraft(m)));
    }
  }, [threadId]);
  // A reply sent after its undo time shows once the core confirms it; the event does not name the thread.
  useEffect(() => {
    const off = listen<{ error?: string }>("delayed-sent", (e) => void (e.payload?.error ? undefined : reloadThread()));
    return () => void off.then((stop) => stop());
  }, [reloadThread]);
  const changeReplyFields = useCallback((patch: Partial<ReplyFields>) => setReplyFields((f) => ({ ...f, ...patch })), []);
  const clearQuote = useCallback(() => setPendingQuote(""), []);

  async function editDraft(m: MessageView) {
    props.onStatus("Atidaromas juodraštis…");
    const key = `draft:${m.id}`;
    const [draftId, body] = await Promise.all([api.draftId(m.id).catch(() => null), openStoredDraft(m, key)]);
    props.onStatus("");
    const real = messagesRef.current.filter((x) => !isDraft(x));
    props.onEditDraft({
      to: m.to_addr,
      cc: m.cc,
      subject: m.subject,
      body: body.text,
      html: body.html || null,
      draftId,
      threadId: real.length ? threadId : null,
      replyToMessageId: real.length ? real[real.length - 1].id : null,
      draftKey: key,
      draftFrom: (m.attachments ?? []).some((a) => !a.content_id) ? m.id : null,
    });
  }

  const react = useCallback(
    async (m: MessageView, emoji: string) => {
      const local: MessageView = {
        ...m,
        id: `${localReactionPrefix}${++localReactions}`,
        from_addr: accountEmail,
        labels: "SENT",
        reaction: emoji,
        in_reply_to: m.message_id_header,
        message_id_header: "",
        attachments: [],
      };
      setMessages((list) => [...list, local]);
      try {
        await api.sendReaction(m.id, emoji);
      } catch (e) {
        setMessages((list) => list.filter((x) => x.id !== local.id));
        toast.error(errorText(e));
      }
    },
    [accountEmail],
  );

  const changeLabels = useCallback(
    (add: string[], remove: string[]) => {
      setMessages((list) =>
        list.map((m) => {
          const set = labelsOf(m).filter((l) => !remove.includes(l));
          for (const l of add) if (!set.includes(l)) set.push(l);
          return { ...m, labels: set.join(",") };
        }),
      );
      props.onThreadLabels?.(threadId, add, remove);
    },
    [props, threadId],
  );

  const removeLabel = useCallback(
    async (id: string) => {
      changeLabels([], [id]);
      try {
        await api.threadLabels(threadId, [], [id]);
        props.onLabelsChanged?.();
      } catch (e) {
        changeLabels([id], []);
        props.onStatus(errorText(e));
      }
    },
    [changeLabels, props, threadId],
  );

  const snooze = useCallback(
    async (moment: number, label: string, formatted: string) => {
      setSnoozing(true);
      const subject = d.visible[0]?.subject || label;
      await props.onAction("archive", { label: `Atidėta iki ${formatted}`, run: () => api.snoozeThread(threadId, moment, subject) });
      setSnoozing(false);
    },
    [d.visible, props, threadId],
  );

  const manualSummary = useCallback(async () => {
    if (!ai.ready) {
      ai.connect();
      return;
    }
    const force = summary !== "";
    setSummary("");
    setSummaryBusy(true);
    try {
      setSummary((await api.summarizeThread(threadId, { force })) ?? "");
    } catch (e) {
      props.onStatus(errorText(e));
    } finally {
      setSummaryBusy(false);
    }
  }, [ai, summary, threadId, props]);

  const openEvent = useCallback(() => {
    const first = d.visible[0];
    const title = (first?.subject ?? "").replace(/^\s*(re|fw|fwd|ats|pers):\s*/i, "");
    const seen = new Set<string>();
    const participants: string[] = [];
    for (const m of d.visible)
      for (const addr of [m.from_addr, m.to_addr, m.cc].flatMap(splitAddresses)) {
        const inside = /<([^>]*)>/.exec(addr);
        const bare = (inside ? inside[1] : addr).trim().toLowerCase();
        if (!bare.includes("@") || own.has(bare) || seen.has(bare)) continue;
        seen.add(bare);
        participants.push(addr.trim());
      }
    setEventInit({ title, participants });
  }, [d.visible, own]);

  // Reader commands from the keyboard.
  const commandRef = useRef<(cmd: string) => void>(() => undefined);
  commandRef.current = (cmd: string) => {
    switch (cmd) {
      case "archive":
        if (d.inInbox) void act("archive");
        break;
      case "trash":
        void act(d.allTrashed ? "untrash" : "trash");
        break;
      case "star":
        void act(d.starred ? "unstar" : "star");
        break;
      case "unread":
        void act("unread");
        break;
      case "forward":
        if (d.last) forward(d.last);
        break;
      case "reply":
        startReply(false);
        break;
      case "replyAll":
        startReply(true);
        break;
      case "snooze":
        setSnoozeSignal(now());
        break;
      case "labels":
        if (props.labels) setLabelSignal((n) => n + 1);
        break;
    }
  };
  useEffect(() => {
    const handler = (e: Event) => commandRef.current(String((e as CustomEvent).detail));
    window.addEventListener("reader-cmd", handler);
    return () => window.removeEventListener("reader-cmd", handler);
  }, []);

  const ranInitial = useRef(false);
  useEffect(() => {
    const cmd = props.initialCmd;
    if (!cmd || ranInitial.current || messages.length === 0) return;
    ranInitial.current = true;
    if (now() - cmd.at >= 8000) return;
    setTimeout(() => window.dispatchEvent(new CustomEvent("reader-cmd", { detail: cmd.cmd })), 0);
  }, [messages.length, props.initialCmd, now]);

  // Files dropped on the window join the reply.
  const dragging = useFileDrop((paths) => {
    setReplyFiles((prev) => keepReplyFiles(threadId, addPaths(prev, paths)));
    setReply((r) => ({ ...r, open: true }));
  });

  const onMouseUp = (e: React.MouseEvent) => {
    const text = selectionQuote(listRef.current);
    if (!text) {
      setQuoteButton(null);
      return;
    }
    const x = Math.min(e.clientX + 8, window.innerWidth - 160);
    const y = Math.max(e.clientY - 42, 8);
    setQuoteButton({ x, y, text });
  };

  const openAttachment = useCallback(
    (m: MessageView, attachmentId: string) => {
      const att = m.attachments.find((a) => a.attachment_id === attachmentId);
      if (att) openPreview({ kind: "att", messageId: m.id, attachmentId, filename: att.filename, mime: att.mime_type });
    },
    [],
  );
  const saveAttachment = useCallback(
    async (m: MessageView, attachmentId: string) => {
      const att = m.attachments.find((a) => a.attachment_id === attachmentId);
      try {
        const path = await saveDialog({ defaultPath: att?.filename });
        if (!path) return;
        await api.saveAttachment(m.id, attachmentId, path);
        props.onStatus(`${translate("Išsaugota")}: ${path}`);
      } catch (e) {
        props.onStatus(errorText(e));
      }
    },
    [props],
  );
  const popOut = useCallback(
    (m: MessageView) => void popOutMessage(threadId, m.id, m.subject).catch((e) => toast.error(errorText(e))),
    [threadId],
  );
  const toggle = useCallback(
    (id: string) =>
      setOpenSet((prev) => {
        const next = new Set(prev);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );

  if (loading && messages.length === 0)
    return (
      <div className="flex h-full items-center justify-center" data-reader-loading>
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );

  if (d.visible.length === 0 && d.drafts.length > 0) return <DraftsOnly drafts={d.drafts} onEdit={(m) => void editDraft(m)} onBack={props.onBack} />;
  if (d.visible.length === 0) return <div className="p-6 text-sm text-muted-foreground">Nepavyko įkelti laiško</div>;

  const canPopOut = !onlyMessage && !narrow;
  const appliedLabels = new Set(messages.flatMap(labelsOf).filter((l) => props.labels?.some((x) => x.id === l)));
  const { head, hidden, tail } = collapsed(d.visible, allShown);
  const card = (m: MessageView) => (
    <MessageCard
      key={m.id}
      message={m}
      open={!!onlyMessage || openSet.has(m.id)}
      fresh={fresh.has(m.id)}
      mine={isMine(m, own)}
      narrow={narrow}
      canPopOut={canPopOut}
      blockRemote={prefs.remoteImages === "ask"}
      highlight={highlight}
      reactions={d.reactions.get(m.id) ?? []}
      reactionBlocked={reactionBlocked(m)}
      onToggle={toggle}
      onPopOut={popOut}
      onReply={(x) => startReply(false, x)}
      onForward={forward}
      onReact={(x, e) => void react(x, e)}
      onOpenAttachment={openAttachment}
      onSaveAttachment={(x, id) => void saveAttachment(x, id)}
      onPressFresh={clearFresh}
    />
  );

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-thread-reader={threadId}>
      <ActionsBar
        narrow={narrow}
        onBack={props.onBack}
        derived={d}
        others={target.others}
        author={author !== null}
        labelsSupported={!!props.labels}
        labelPicker={
          props.labels
            ? {
                threadId,
                labels: props.labels,
                applied: appliedLabels,
                openSignal: labelSignal,
                onApplied: changeLabels,
                onCreated: () => props.onLabelsChanged?.(),
                onSaved: () => props.onLabelsChanged?.(),
              }
            : null
        }
        summaryBusy={summaryBusy}
        snoozeSignal={snoozeSignal}
        snoozing={snoozing}
        onAct={(a) => void act(a)}
        onSnooze={(moment, label, formatted) => void snooze(moment, label, formatted)}
        onEvent={openEvent}
        onSummary={() => void manualSummary()}
        onReply={() => startReply(false)}
        onReplyAll={() => startReply(true)}
        onAuthor={() => author && props.onForward(authorInit(author))}
        onForward={() => d.last && forward(d.last)}
      />
      <div ref={listRef} className="min-h-0 flex-1 space-y-3 overflow-y-auto p-4" onMouseUp={onMouseUp} onScroll={() => setQuoteButton(null)}>
        <div className="space-y-1">
          <h2 data-raw className="text-lg font-semibold text-slate-900 dark:text-slate-100">
            {d.visible[0]?.subject || "(be temos)"}
          </h2>
          <div className="flex flex-wrap items-center gap-2">
            {props.labels && <LabelChips labels={props.labels} applied={appliedLabels} onRemove={(id) => void removeLabel(id)} />}
            {!onlyMessage && <ProjectSelect threadId={threadId} projects={props.projects} onStatus={props.onStatus} onChange={props.onProjectChange} />}
          </div>
        </div>
        {!ai.ready ? (
          <div className="flex items-center gap-2 rounded-md border border-dashed px-3 py-2 text-sm">
            <span className="font-medium">Santrauka</span>
            <span className="flex-1 text-muted-foreground">Prijunk AI, kad matytum santraukas ir AI atsakymų juodraščius</span>
            <button type="button" className="text-blue-600 hover:underline" onClick={ai.connect}>
              Prijungti AI
            </button>
          </div>
        ) : (
          !onlyMessage &&
          (summaryBusy || summary) && (
            <SummaryPanel text={summary} busy={summaryBusy} attachments={summaryAttachments(d.visible)} onClose={() => setSummary("")} onOpen={(a) => {
              const owner = d.visible.find((m) => m.attachments.some((x) => x.attachment_id === a.attachment_id));
              if (owner) openAttachment(owner, a.attachment_id);
            }} />
          )
        )}
        {head.map(card)}
        {hidden > 0 && (
          <button type="button" data-show-earlier={hidden} onClick={() => setAllShown(true)} className="w-full rounded-md border border-dashed py-1.5 text-sm text-muted-foreground hover:bg-accent">
            Rodyti ankstesnius laiškus<span> ({hidden})</span>
          </button>
        )}
        {tail.map(card)}
        {eventInit && <EventEditorSlot init={eventInit} onClose={() => setEventInit(null)} />}
        <div id="reply-composer">
          {reply.open ? (
            <ReplySlot
              threadId={threadId}
              replyAll={reply.all}
              to={target.to}
              cc={target.cc}
              subject={target.subject}
              replyToMessageId={target.message?.id ?? d.last?.id ?? ""}
              answering={reply.target && target.message && target.message.id !== d.last?.id ? { from: target.message.from_addr, date: target.message.internal_date } : null}
              onAnswerLast={() => setReply((r) => ({ ...r, target: null }))}
              draftMessageIds={d.drafts.map((m) => m.id)}
              fields={replyFields}
              onFields={changeReplyFields}
              files={replyFiles}
              onFiles={(next) => setReplyFiles(keepReplyFiles(threadId, next))}
              quote={pendingQuote}
              onQuoted={clearQuote}
              templates={props.templates ?? []}
              signatures={props.signatures ?? []}
              sigDefault={props.sigDefault ?? ""}
              onStatus={props.onStatus}
              onOpened={() => props.onOpened?.()}
              reload={reloadThread}
              onClose={() => setReply((r) => ({ ...r, open: false }))}
            />
          ) : (
            <BottomReplies
              narrow={narrow}
              others={target.others}
              author={author !== null}
              last={d.last}
              reactionBlocked={d.last ? reactionBlocked(d.last) : null}
              onReply={() => startReply(false)}
              onReplyAll={() => startReply(true)}
              onAuthor={() => author && props.onForward(authorInit(author))}
              onForward={() => d.last && forward(d.last)}
              onReact={(e) => d.last && void react(d.last, e)}
            />
          )}
        </div>
      </div>
      {quoteButton && (
        <button
          type="button"
          data-quote-button
          style={{ left: quoteButton.x, top: quoteButton.y }}
          className="fixed z-40 rounded-md bg-primary px-2 py-1 text-xs text-primary-foreground shadow"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            setPendingQuote(quoteButton.text);
            setQuoteButton(null);
            if (!reply.open) startReply(reply.all);
          }}
        >
          Cituoti atsakyme
        </button>
      )}
      {dragging && <DropOverlay text="Paleisk – failai bus pridėti prie atsakymo" />}
    </div>
  );
}

function DraftsOnly({ drafts, onEdit, onBack }: { drafts: MessageView[]; onEdit: (m: MessageView) => void; onBack?: () => void }) {
  return (
    <div className="space-y-3 p-4" data-drafts-only>
      {onBack && (
        <button type="button" aria-label="Atgal į sąrašą (Esc)" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </button>
      )}
      <h2 data-raw className="text-lg font-semibold">
        {drafts[0].subject || "(be temos)"}
      </h2>
      {drafts.map((m) => (
        <article key={m.id} className="space-y-2 rounded-lg border p-3 text-sm">
          <div className="flex items-center gap-2">
            <span className="rounded bg-amber-100 px-1.5 text-xs text-amber-900">Juodraštis</span>
            <span>
              Kam: <span data-raw>{m.to_addr || "—"}</span>
            </span>
            <span className="flex-1" />
            <button type="button" className="text-blue-600 hover:underline" onClick={() => onEdit(m)}>
              Redaguoti ir siųsti
            </button>
          </div>
          <p data-raw className="whitespace-pre-wrap text-muted-foreground">
            {m.body_text || "(tuščias)"}
          </p>
        </article>
      ))}
    </div>
  );
}
