// Regions filled by later views. Each keeps its props; its owner replaces the body.
import { ArrowLeft } from "lucide-react";

import type { Project, ScheduledItem } from "../../api";
import { Button } from "../../core/components";
import { formatDateTime } from "../../core/format";
import type { ComposerInit } from "../store";
import { PendingSlot } from "./PendingSlot";

export { PendingSlot } from "./PendingSlot";

// The search field, chips and scope line at the top of the list column.
export function SearchAreaSlot({ value, onChange, inputRef }: { value: string; onChange: (text: string) => void; inputRef: React.Ref<HTMLInputElement> }) {
  return (
    <PendingSlot name="search" className="px-3 py-2">
      <input
        ref={inputRef}
        type="search"
        data-search-field
        placeholder="Ieškoti visame pašte…"
        value={value}
        onChange={(e) => onChange(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") onChange("");
        }}
        className="w-full rounded-md border border-slate-200 bg-white px-3 py-1.5 text-sm dark:border-slate-700 dark:bg-slate-800"
      />
    </PendingSlot>
  );
}

export function LoginCodesSlot({ refreshKey }: { refreshKey: string }) {
  return <PendingSlot name="login-codes" className="hidden" data-key={refreshKey} />;
}

export function ScheduledViewSlot({ items }: { items: ScheduledItem[] }) {
  return (
    <PendingSlot name="scheduled" className="flex-1 overflow-y-auto">
      {items.map((item) => (
        <div key={item.id} className="border-b border-slate-100 px-3 py-2 dark:border-slate-800">
          <span data-raw>{item.label}</span> · {formatDateTime(item.run_at)}
        </div>
      ))}
    </PendingSlot>
  );
}

export function AskPanelSlot({ onBack }: { onBack?: () => void }) {
  return (
    <PendingSlot name="ask" className="p-4">
      {onBack && (
        <Button size="sm" variant="ghost" onClick={onBack}>
          <ArrowLeft className="size-4" />
          Atgal į sąrašą
        </Button>
      )}
    </PendingSlot>
  );
}

export function ComposerSlot({ init, onClose }: { init: ComposerInit; onClose: () => void }) {
  return (
    <PendingSlot name="composer" className="space-y-1 p-4">
      <div data-raw data-composer-to>{init.to ?? ""}</div>
      <div data-raw data-composer-cc>{init.cc ?? ""}</div>
      <div data-raw data-composer-subject>{init.subject ?? ""}</div>
      <pre data-raw data-composer-body className="whitespace-pre-wrap">{init.body ?? ""}</pre>
      <Button size="sm" variant="ghost" onClick={onClose}>
        Atšaukti
      </Button>
    </PendingSlot>
  );
}

// The reading pane's reader.
export { MainReader as ReaderSlot } from "../../reader/MainReader";

export { AddMailboxDialog as AddMailboxSlot } from "../addMailbox/AddMailboxDialog";
export { UpdateSlot } from "../update/update";

export function LabelManagerSlot({ open }: { open: boolean; onClose: () => void }) {
  return open ? <PendingSlot name="label-manager" className="hidden" /> : null;
}

export type FolderDialogMode = "manual" | "ai" | { deleteProject: Project };

export function FolderDialogSlot({ mode }: { mode: FolderDialogMode | null; onClose: () => void }) {
  return mode ? <PendingSlot name="folder-dialog" className="hidden" /> : null;
}
