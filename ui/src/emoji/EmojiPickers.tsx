// The composer's emoji picker and the reader's reaction controls.
import { Smile, SmilePlus } from "lucide-react";
import { useState, type ReactElement } from "react";

import { Button, cn, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { emojiGroups, groupReactions, pushRecent, reactionEmoji, readRecent, type ReactionLike } from "./emoji";

export function EmojiPicker({ onPick }: { onPick: (emoji: string) => void }) {
  const [open, setOpen] = useState(false);
  const [recent, setRecent] = useState<string[]>([]);
  const groups = recent.length ? [{ name: "Naudoti neseniai", emoji: recent }, ...emojiGroups] : emojiGroups;
  return (
    <Popover
      open={open}
      onOpenChange={(o) => {
        if (o) setRecent(readRecent());
        setOpen(o);
      }}
    >
      <Tip label="Įterpti emoji">
        <PopoverTrigger asChild>
          <Button size="icon-sm" variant="ghost" aria-label="Įterpti emoji">
            <Smile className="size-4" />
          </Button>
        </PopoverTrigger>
      </Tip>
      <PopoverContent side="top" className="max-h-[18rem] w-72 overflow-y-auto" onOpenAutoFocus={(e) => e.preventDefault()}>
        {groups.map((g) => (
          <div key={g.name} className="mb-2">
            <div className="mb-1 text-xs text-muted-foreground">{g.name}</div>
            <div className="grid grid-cols-8 gap-0.5">
              {g.emoji.map((e) => (
                <button
                  key={e}
                  type="button"
                  className="rounded p-1 text-lg hover:bg-accent"
                  onClick={() => {
                    setRecent(pushRecent(e));
                    onPick(e);
                  }}
                >
                  {e}
                </button>
              ))}
            </div>
          </div>
        ))}
      </PopoverContent>
    </Popover>
  );
}

export interface ReactionPickerProps {
  disabledReason?: string | null;
  onReact: (emoji: string) => void;
  labeled?: boolean;
  trigger?: ReactElement;
}

export function ReactionPicker({ disabledReason, onReact, labeled, trigger }: ReactionPickerProps) {
  const [open, setOpen] = useState(false);
  const button =
    trigger ??
    (labeled ? (
      <Button size="sm" variant="outline" disabled={!!disabledReason}>
        <SmilePlus className="size-4" />
        Reaguoti
      </Button>
    ) : (
      <Button size="icon-sm" variant="ghost" aria-label="Pridėti reakciją" disabled={!!disabledReason}>
        <SmilePlus className="size-4" />
      </Button>
    ));
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tip label={disabledReason || "Pridėti reakciją"}>
        <span className="inline-flex" data-reaction-picker data-disabled={disabledReason ? "" : undefined}>
          <PopoverTrigger asChild disabled={!!disabledReason}>
            {button}
          </PopoverTrigger>
        </span>
      </Tip>
      <PopoverContent className="w-auto">
        <div className="grid grid-cols-6 gap-1">
          {reactionEmoji.map((e) => (
            <button
              key={e}
              type="button"
              data-reaction={e}
              className="rounded p-1 text-xl hover:bg-accent"
              onClick={() => {
                setOpen(false);
                onReact(e);
              }}
            >
              {e}
            </button>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}

export function ReactionChips({ reactions, disabled, onReact }: { reactions: ReactionLike[]; disabled?: boolean; onReact: (emoji: string) => void }) {
  return (
    <div className="flex flex-wrap gap-1" data-reaction-chips>
      {groupReactions(reactions).map((g) => (
        <Tip key={g.emoji} label={g.names.join(", ")}>
          <button
            type="button"
            disabled={disabled || g.mine}
            onClick={() => onReact(g.emoji)}
            className={cn(
              "flex items-center gap-1 rounded-full border px-2 py-0.5 text-sm",
              g.mine ? "border-blue-400 bg-blue-50 dark:bg-blue-950" : "hover:bg-accent",
            )}
          >
            <span>{g.emoji}</span>
            {g.names.length > 1 && <span className="text-xs">{g.names.length}</span>}
          </button>
        </Tip>
      ))}
    </div>
  );
}
