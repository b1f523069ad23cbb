// One message of the reader: header, invitation, translation, attachments, body and reactions.
import { CalendarDays, Forward, Languages, MoreHorizontal, Paperclip, Reply } from "lucide-react";
import { memo, useEffect, useState } from "react";

import type { MessageView, UnsubMethod } from "../api";
import { MessageBody, PlainBody, HighlightedText } from "../body";
import {
  AttachmentChip,
  Button,
  cn,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  SenderAvatar,
  Tip,
} from "../core/components";
import { displayName, emailAddress, formatDateTime, formatListDate, formatShortDateTime, isCalendarFile } from "../core/format";
import { ReactionChips, ReactionPicker } from "../emoji";
import { openBlockDialog, openUnsubscribeDialog, unsubscribeInfo, useUnsubscribed, isUnsubscribed } from "../sender";
import { hasLabel, visibleAttachments, type Reaction } from "./derive";
import { InviteCard } from "./InviteCard";
import { useTranslation } from "./translation";

export interface MessageCardProps {
  message: MessageView;
  open: boolean;
  fresh: boolean;
  mine: boolean;
  narrow: boolean;
  canPopOut: boolean;
  blockRemote: boolean;
  highlight?: string | null;
  reactions: Reaction[];
  reactionBlocked: string | null;
  onToggle: (id: string) => void;
  onPopOut: (m: MessageView) => void;
  onReply: (m: MessageView) => void;
  onForward: (m: MessageView) => void;
  onReact: (m: MessageView, emoji: string) => void;
  onOpenAttachment: (m: MessageView, attachmentId: string) => void;
  onSaveAttachment: (m: MessageView, attachmentId: string) => void;
  onPressFresh: () => void;
}

const names = (list: string) =>
  (list.match(/(?:"[^"]*"|[^,])+/g) ?? [])
    .map((a) => displayName(a.trim()))
    .filter((a) => a !== "")
    .join(", ");

const looksLikeList = (m: MessageView) => m.bulk === "list" || (m.bulk === "" && (m.category === "newsletter" || m.category === "info"));

function useUnsubInfo(m: MessageView, open: boolean): UnsubMethod | null {
  const [info, setInfo] = useState<UnsubMethod | null>(null);
  const wanted = open && looksLikeList(m) && !["SENT", "DRAFT", "SPAM", "TRASH"].some((l) => hasLabel(m, l));
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    void unsubscribeInfo(m.id).then((v) => live && setInfo(v));
    return () => {
      live = false;
    };
  }, [wanted, m.id]);
  return wanted ? info : null;
}

function MessageCardView(props: MessageCardProps) {
  const { message: m, open, fresh, mine, narrow, canPopOut } = props;
  const unsubList = useUnsubscribed();
  const info = useUnsubInfo(m, open);
  const left = info !== null && isUnsubscribed(m.from_addr, unsubList);
  const tr = useTranslation(m, open);
  const attachments = visibleAttachments(m);
  const hasCalendar = (m.attachments ?? []).some(isCalendarFile);
  const name = displayName(m.from_addr);
  const bare = emailAddress(m.from_addr);
  const ownMail = mine && (hasLabel(m, "SENT") || hasLabel(m, "DRAFT"));
  const showMenu = !ownMail || canPopOut || narrow;
  const openUnsub = () => info && openUnsubscribeDialog(m.from_addr, m.id, m.thread_id, info);
  return (
    <article
      data-message-card={m.id}
      data-open={open ? "" : undefined}
      data-fresh={fresh ? "" : undefined}
      onMouseDown={fresh ? props.onPressFresh : undefined}
      className={cn("rounded-lg border bg-card", fresh && "border-blue-400 ring-1 ring-blue-300")}
    >
      <header
        className="flex cursor-pointer items-start gap-3 px-4 py-3"
        onClick={() => props.onToggle(m.id)}
        onDoubleClick={() => canPopOut && props.onPopOut(m)}
      >
        <SenderAvatar addr={m.from_addr} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-baseline gap-x-2">
            <span data-raw className="font-medium">
              {name}
            </span>
            {bare !== name.toLowerCase() && !narrow && (
              <span data-raw className="text-xs text-muted-foreground">
                {bare}
              </span>
            )}
            {fresh && <span className="rounded bg-blue-600 px-1.5 text-[10px] font-semibold text-white">Naujas</span>}
            {info && (
              <span className="text-xs">
                ·{" "}
                {left ? (
                  <span className="text-muted-foreground">Prenumeratos atsisakyta</span>
                ) : (
                  <button
                    type="button"
                    className="text-blue-600 hover:underline"
                    onClick={(e) => {
                      e.stopPropagation();
                      openUnsub();
                    }}
                  >
                    Atsisakyti prenumeratos
                  </button>
                )}
              </span>
            )}
          </div>
          {open ? (
            <Tip label={[m.to_addr && `Kam: ${m.to_addr}`, m.cc && `Cc: ${m.cc}`].filter(Boolean).join("\n") || "—"}>
              <div className="truncate text-xs text-muted-foreground">
                Kam: <span data-raw>{names(m.to_addr)}</span>
                {m.cc && (
                  <>
                    {" · "}Cc: <span data-raw>{names(m.cc)}</span>
                  </>
                )}
              </div>
            </Tip>
          ) : (
            <div data-raw className="truncate text-xs text-muted-foreground">
              <HighlightedText text={m.snippet} query={props.highlight} />
            </div>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1" onClick={(e) => e.stopPropagation()}>
          {open && !narrow && (
            <>
              {m.message_id_header && <ReactionPicker disabledReason={props.reactionBlocked} onReact={(e) => props.onReact(m, e)} />}
              {tr.offered && (
                <Tip label={tr.showing ? "Rodyti originalą" : "Išversti"}>
                  <Button size="icon-sm" variant="ghost" aria-label={tr.showing ? "Rodyti originalą" : "Išversti"} onClick={() => void tr.toggle()}>
                    <Languages className="size-4" />
                  </Button>
                </Tip>
              )}
              <Tip label="Atsakyti į šį laišką">
                <Button size="icon-sm" variant="ghost" aria-label="Atsakyti į šį laišką" onClick={() => props.onReply(m)}>
                  <Reply className="size-4" />
                </Button>
              </Tip>
              <Tip label="Persiųsti šį laišką">
                <Button size="icon-sm" variant="ghost" aria-label="Persiųsti šį laišką" onClick={() => props.onForward(m)}>
                  <Forward className="size-4" />
                </Button>
              </Tip>
            </>
          )}
          {open && showMenu && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="icon-sm" variant="ghost" aria-label="Daugiau">
                  <MoreHorizontal className="size-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {narrow && <DropdownMenuItem onSelect={() => props.onReply(m)}>Atsakyti</DropdownMenuItem>}
                {narrow && <DropdownMenuItem onSelect={() => props.onForward(m)}>Persiųsti</DropdownMenuItem>}
                {narrow && tr.offered && (
                  <DropdownMenuItem onSelect={() => void tr.toggle()}>{tr.showing ? "Rodyti originalą" : "Išversti"}</DropdownMenuItem>
                )}
                {canPopOut && <DropdownMenuItem onSelect={() => props.onPopOut(m)}>Atidaryti atskirame lange</DropdownMenuItem>}
                {info && !left && <DropdownMenuItem onSelect={openUnsub}>Atsisakyti prenumeratos</DropdownMenuItem>}
                {!mine && <DropdownMenuItem onSelect={() => openBlockDialog(m.from_addr, m.thread_id)}>Blokuoti siuntėją</DropdownMenuItem>}
              </DropdownMenuContent>
            </DropdownMenu>
          )}
          {hasCalendar && <CalendarDays className="size-4 text-muted-foreground" />}
          {attachments.length > 0 && <Paperclip className="size-4 text-muted-foreground" />}
          <Tip label={formatDateTime(m.internal_date)}>
            <span className="whitespace-nowrap text-xs text-muted-foreground">{open ? formatShortDateTime(m.internal_date) : formatListDate(m.internal_date)}</span>
          </Tip>
        </div>
      </header>
      {open && (
        <div className="space-y-3 px-4 pb-4">
          {hasCalendar && <InviteCard messageId={m.id} />}
          {tr.offered && tr.banner && (
            <div data-translation-banner className="flex flex-wrap items-center gap-2 rounded-md bg-violet-50 px-3 py-1.5 text-xs text-violet-900 dark:bg-violet-950 dark:text-violet-100">
              <span className="flex-1">{tr.banner}</span>
              {tr.canNever && (
                <Button size="sm" variant="ghost" onClick={tr.neverFor}>
                  Nesiūlyti šiai kalbai
                </Button>
              )}
              <Button size="sm" variant="outline" disabled={tr.busy} onClick={() => void tr.toggle()}>
                {tr.showing ? "Rodyti originalą" : "Išversti"}
              </Button>
            </div>
          )}
          {attachments.length > 0 && (
            <div className="flex flex-wrap gap-2">
              {attachments.map((a) => (
                <AttachmentChip
                  key={a.attachment_id}
                  compact
                  attachment={a}
                  onOpen={() => props.onOpenAttachment(m, a.attachment_id)}
                  onSave={() => props.onSaveAttachment(m, a.attachment_id)}
                />
              ))}
            </div>
          )}
          {tr.showing && tr.text !== null ? (
            <PlainBody text={tr.text} />
          ) : m.body_html ? (
            <MessageBody html={m.body_html} messageId={m.id} attachments={m.attachments ?? []} blockRemote={props.blockRemote} highlight={props.highlight} />
          ) : (
            <PlainBody text={m.body_text} highlight={props.highlight} />
          )}
          {props.reactions.length > 0 && <ReactionChips reactions={props.reactions} disabled={!!props.reactionBlocked} onReact={(e) => props.onReact(m, e)} />}
        </div>
      )}
    </article>
  );
}

export const MessageCard = memo(MessageCardView);
