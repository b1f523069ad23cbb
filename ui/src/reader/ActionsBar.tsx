// The reader's action bar and the reply buttons under the messages.
import { Archive, ArrowLeft, CalendarPlus, Clock, Flag, Forward, Inbox, Loader2, Mail, MoreHorizontal, Reply, ReplyAll, Sparkles, Trash2, Undo2, UserRound } from "lucide-react";

import type { MessageView } from "../api";
import { Button, cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Tip } from "../core/components";
import { formatMonthDayTime } from "../core/format";
import { ReactionPicker } from "../emoji";
import { SchedulePicker } from "../pickers";
import type { Derived } from "./derive";
import { LabelPicker, type LabelPickerProps } from "./LabelPicker";

interface Props {
  narrow: boolean;
  onBack?: () => void;
  derived: Derived;
  others: boolean;
  author: boolean;
  labelsSupported: boolean;
  labelPicker: Omit<LabelPickerProps, "children"> | null;
  summaryBusy: boolean;
  snoozeSignal?: number;
  snoozing: boolean;
  onAct: (action: string) => void;
  onSnooze: (moment: number, label: string, formatted: string) => void;
  onEvent: () => void;
  onSummary: () => void;
  onReply: () => void;
  onReplyAll: () => void;
  onAuthor: () => void;
  onForward: () => void;
}

function IconButton({ label, onClick, children, className }: { label: string; onClick: () => void; children: React.ReactNode; className?: string }) {
  return (
    <Tip label={label}>
      <Button size="icon-sm" variant="ghost" aria-label={label} onClick={onClick} className={className}>
        {children}
      </Button>
    </Tip>
  );
}

export function ActionsBar(p: Props) {
  const d = p.derived;
  return (
    <div data-reader-actions className="flex flex-wrap items-center gap-0.5 border-b px-2 py-1">
      {p.onBack && (
        <IconButton label="Atgal į sąrašą (Esc)" onClick={p.onBack}>
          <ArrowLeft className="size-4" />
        </IconButton>
      )}
      {d.allTrashed ? (
        <Button size="sm" variant="ghost" onClick={() => p.onAct("untrash")}>
          <Undo2 className="size-4" />
          Atkurti
        </Button>
      ) : (
        <>
          {d.inInbox ? (
            <IconButton label="Archyvuoti (e)" onClick={() => p.onAct("archive")}>
              <Archive className="size-4" />
            </IconButton>
          ) : (
            <IconButton label="Grąžinti į gautuosius" onClick={() => p.onAct("inbox")}>
              <Inbox className="size-4" />
            </IconButton>
          )}
          <IconButton label="Ištrinti (#)" onClick={() => p.onAct("trash")}>
            <Trash2 className="size-4" />
          </IconButton>
          <SchedulePicker
            label={<Clock className="size-4" />}
            title="Atidėti (b)"
            heading="Atidėti iki…"
            size="icon-sm"
            disabled={p.snoozing}
            openSignal={p.snoozeSignal}
            onPick={(moment, label) => p.onSnooze(moment, label, formatMonthDayTime(moment))}
          />
        </>
      )}
      <span className="mx-1 h-5 w-px bg-border" />
      <IconButton label="Pažymėti neperskaitytu (u)" onClick={() => p.onAct("unread")}>
        <Mail className="size-4" />
      </IconButton>
      <IconButton label="Vėliavėlė (s)" onClick={() => p.onAct(d.starred ? "unstar" : "star")} className={cn(d.starred && "text-red-600")}>
        <Flag className={cn("size-4", d.starred && "fill-red-600")} />
      </IconButton>
      {!p.narrow && (
        <>
          {p.labelPicker && <LabelPicker {...p.labelPicker} />}
          <IconButton label="Sukurti įvykį kalendoriuje" onClick={p.onEvent}>
            <CalendarPlus className="size-4" />
          </IconButton>
          <span className="mx-1 h-5 w-px bg-border" />
          <Button size="sm" variant="ghost" onClick={p.onSummary} disabled={p.summaryBusy}>
            {p.summaryBusy ? <Loader2 className="size-4 animate-spin" /> : <Sparkles className="size-4" />}
            AI santrauka
          </Button>
          <span className="flex-1" />
          <IconButton label="Atsakyti (r)" onClick={p.onReply}>
            <Reply className="size-4" />
          </IconButton>
          {p.others && (
            <IconButton label="Atsakyti visiems (a)" onClick={p.onReplyAll}>
              <ReplyAll className="size-4" />
            </IconButton>
          )}
          {p.author && (
            <IconButton label="Atsakyti autoriui" onClick={p.onAuthor}>
              <UserRound className="size-4" />
            </IconButton>
          )}
          <IconButton label="Persiųsti (f)" onClick={p.onForward}>
            <Forward className="size-4" />
          </IconButton>
        </>
      )}
      {p.narrow && (
        <>
          <span className="flex-1" />
          {p.labelPicker && (
            <LabelPicker {...p.labelPicker}>
              <span className="sr-only" />
            </LabelPicker>
          )}
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button size="icon-sm" variant="ghost" aria-label="Daugiau">
                <MoreHorizontal className="size-4" />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              {p.labelsSupported && p.labelPicker && (
                <DropdownMenuItem onSelect={() => p.labelPicker && window.dispatchEvent(new CustomEvent("reader-cmd", { detail: "labels" }))}>Žymos</DropdownMenuItem>
              )}
              <DropdownMenuItem onSelect={p.onEvent}>Sukurti įvykį kalendoriuje</DropdownMenuItem>
              <DropdownMenuItem onSelect={p.onSummary}>AI santrauka</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </>
      )}
    </div>
  );
}

export function BottomReplies(p: {
  narrow: boolean;
  others: boolean;
  author: boolean;
  last: MessageView | undefined;
  reactionBlocked: string | null;
  onReply: () => void;
  onReplyAll: () => void;
  onAuthor: () => void;
  onForward: () => void;
  onReact: (emoji: string) => void;
}) {
  if (p.narrow)
    return (
      <div className="flex flex-wrap gap-2">
        {p.author && (
          <Button size="sm" variant="outline" onClick={p.onAuthor}>
            Atsakyti autoriui
          </Button>
        )}
        <div className="fixed inset-x-0 bottom-0 z-20 flex gap-2 border-t bg-background p-2">
          <Button size="sm" onClick={p.onReply}>
            Atsakyti
          </Button>
          {p.others && (
            <Button size="sm" variant="outline" onClick={p.onReplyAll}>
              Atsakyti visiems
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={p.onForward}>
            Persiųsti
          </Button>
          {p.last?.message_id_header && <ReactionPicker labeled disabledReason={p.reactionBlocked} onReact={p.onReact} />}
        </div>
      </div>
    );
  return (
    <div className="flex flex-wrap gap-2" data-bottom-replies>
      <Button size="sm" variant="outline" onClick={p.onReply}>
        <Reply className="size-4" />
        Atsakyti
      </Button>
      {p.others && (
        <Button size="sm" variant="outline" onClick={p.onReplyAll}>
          <ReplyAll className="size-4" />
          Atsakyti visiems
        </Button>
      )}
      {p.author && (
        <Button size="sm" variant="outline" onClick={p.onAuthor}>
          <UserRound className="size-4" />
          Atsakyti autoriui
        </Button>
      )}
      <Button size="sm" variant="outline" onClick={p.onForward}>
        <Forward className="size-4" />
        Persiųsti
      </Button>
      {p.last?.message_id_header && <ReactionPicker labeled disabledReason={p.reactionBlocked} onReact={p.onReact} />}
    </div>
  );
}
