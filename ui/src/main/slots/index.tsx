// Regions filled by later views. Each keeps its props; its owner replaces the body.
import { memo } from "react";

import type { Project } from "../../api";
import { SearchArea } from "../../search/SearchArea";
import { AskPanel } from "../../ask/AskPanel";
import { LoginCodes } from "../loginCodes/LoginCodes";
import { DeleteLabelConfirm, LabelManager } from "../organise/LabelManager";
import { DeleteFolderConfirm, FolderDialog } from "../organise/FolderDialog";

export { PendingSlot } from "./PendingSlot";

// The search field, chips and scope line at the top of the list column.
export function SearchAreaSlot({ inputRef }: { value: string; onChange: (text: string) => void; inputRef: React.Ref<HTMLInputElement> }) {
  return <SearchArea inputRef={inputRef} />;
}

export function LoginCodesSlot({ refreshKey, shown = true }: { refreshKey: string; shown?: boolean }) {
  return <LoginCodes refreshKey={refreshKey} shown={shown} />;
}

export { ScheduledView as ScheduledViewSlot } from "../scheduled/ScheduledView";

export function AskPanelSlot({ onBack }: { onBack?: () => void }) {
  return <AskPanel onBack={onBack} />;
}

export { EmbeddedComposer as ComposerSlot } from "../../compose/EmbeddedComposer";

// The reading pane's reader.
export { MainReader as ReaderSlot } from "../../reader/MainReader";

export { AddMailboxDialog as AddMailboxSlot } from "../addMailbox/AddMailboxDialog";
export { UpdateSlot } from "../update/update";

export const LabelManagerSlot = memo(function LabelManagerSlot({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <>
      <LabelManager open={open} onClose={onClose} />
      <DeleteLabelConfirm />
    </>
  );
});

export type FolderDialogMode = "manual" | "ai" | { deleteProject: Project };

export const FolderDialogSlot = memo(function FolderDialogSlot({ mode, onClose }: { mode: FolderDialogMode | null; onClose: () => void }) {
  const deleting = mode !== null && typeof mode === "object" ? mode.deleteProject : null;
  return (
    <>
      <FolderDialog mode={mode === "manual" || mode === "ai" ? mode : null} onClose={onClose} />
      <DeleteFolderConfirm project={deleting} onClose={onClose} />
    </>
  );
});
