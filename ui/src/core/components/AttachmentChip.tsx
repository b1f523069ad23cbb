import { Download, X } from "lucide-react";

import { formatSize } from "../format";
import { translate } from "../i18n";
import { cn } from "./cn";
import { fileKind } from "./fileKind";
import { Tip } from "./Tooltip";

export interface ChipAttachment {
  attachment_id?: string;
  filename: string;
  mime_type: string;
  size: number;
  content_id?: string | null;
}

export interface AttachmentChipProps {
  attachment: ChipAttachment;
  onOpen?: () => void;
  onSave?: () => void;
  onRemove?: () => void;
  compact?: boolean;
}

function RoundButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <Tip label={label}>
      <button
        type="button"
        aria-label={label}
        onClick={onClick}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        {children}
      </button>
    </Tip>
  );
}

export function AttachmentChip({ attachment, onOpen, onSave, onRemove, compact = false }: AttachmentChipProps) {
  const kind = fileKind(attachment.filename, attachment.mime_type);
  return (
    <div
      className={cn(
        "flex items-center gap-3 rounded-lg border bg-card hover:bg-accent/50",
        compact ? "max-w-[240px] py-1.5 pl-2 pr-1" : "w-[260px] py-2.5 pl-3 pr-1.5",
      )}
    >
      <Tip label={attachment.filename}>
        <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-3 text-left">
          <span
            className={cn(
              "flex shrink-0 items-center justify-center rounded-md bg-background font-bold uppercase",
              compact ? "h-8 w-8 text-[8px]" : "h-10 w-10 text-[9px]",
              kind.color,
            )}
          >
            {kind.tag}
          </span>
          <span className="min-w-0 flex-1">
            <span data-raw="" className={cn("block truncate", compact ? "text-xs" : "text-[13px]")}>
              {attachment.filename}
            </span>
            <span className="block text-[11px] text-muted-foreground">
              {attachment.size > 0 ? `${formatSize(attachment.size)} · ` : ""}
              {translate(kind.name)}
            </span>
          </span>
        </button>
      </Tip>
      {onSave && (
        <RoundButton label="Išsaugoti kaip…" onClick={onSave}>
          <Download className="h-4 w-4" />
        </RoundButton>
      )}
      {onRemove && (
        <RoundButton label="Pašalinti" onClick={onRemove}>
          <X className="h-4 w-4" />
        </RoundButton>
      )}
    </div>
  );
}
