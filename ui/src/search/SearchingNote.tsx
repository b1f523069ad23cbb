import { Loader2 } from "lucide-react";

// Shown in place of an empty list while the first remote answer is awaited.
export function SearchingNote() {
  return (
    <div className="flex flex-1 items-center justify-center gap-2 p-6 text-sm text-muted-foreground" data-searching>
      <Loader2 className="size-4 animate-spin" />
      Ieškoma…
    </div>
  );
}
