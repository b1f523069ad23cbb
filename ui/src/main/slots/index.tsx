// Regions filled by later views. Each keeps its props; its owner replaces the body.
import { ArrowLeft } from "lucide-react";

import type { Project, UnifiedThreadRow } from "../../api";
import { Button } from "../../core/components";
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

export { ScheduledView as ScheduledViewSlot } from "../scheduled/ScheduledView";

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

export { EmbeddedComposer as ComposerSlot } from "../../compose/EmbeddedComposer";

// The reading pane's reader until the reader view lands.
export function ReaderSlot({ row, version, onBack }: { row: UnifiedThreadRow; version: string; onBack?: () => void }) {
  return (
    <PendingSlot name="reader" className="p-4">
      {onBack && (
        <Button size="sm" variant="ghost" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </Button>
      )}
      <h2 data-raw data-reader-thread={row.thread_id} data-version={version} className="text-lg font-semibold text-slate-900 dark:text-slate-100">
        {row.subject}
      </h2>
    </PendingSlot>
  );
}

export { AddMailboxDialog as AddMailboxSlot } from "../addMailbox/AddMailboxDialog";
export { UpdateSlot } from "../update/update";

export function LabelManagerSlot({ open }: { open: boolean; onClose: () => void }) {
  return open ? <PendingSlot name="label-manager" className="hidden" /> : null;
}

export type FolderDialogMode = "manual" | "ai" | { deleteProject: Project };

export function FolderDialogSlot({ mode }: { mode: FolderDialogMode | null; onClose: () => void }) {
  return mode ? <PendingSlot name="folder-dialog" className="hidden" /> : null;
}
