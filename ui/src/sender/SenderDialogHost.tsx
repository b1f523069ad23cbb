// The main window's sender dialog: list and palette entries ask for it with an "open-block-dialog" event.
import { useEffect } from "react";

import { emailAddress } from "../core/format";
import { SenderActionDialog } from "./SenderActionDialog";
import { openBlockDialog } from "./state";

export function SenderDialogHost({ onDone }: { onDone: (address: string, moved: boolean) => void }) {
  useEffect(() => {
    const handler = (e: Event) => {
      const detail = (e as CustomEvent<{ sender: string; threadId: string }>).detail;
      if (detail?.sender) openBlockDialog(detail.sender, detail.threadId);
    };
    window.addEventListener("open-block-dialog", handler);
    return () => window.removeEventListener("open-block-dialog", handler);
  }, []);
  return <SenderActionDialog onDone={onDone} />;
}

export const sameSender = (from: string, address: string) => emailAddress(from) === address;
