import type { HTMLAttributes } from "react";

import { cn } from "../../core/components";

// A region whose own view comes later: it keeps its place and props, and shows what it was given.
export function PendingSlot({ name, className, ...rest }: HTMLAttributes<HTMLDivElement> & { name: string }) {
  return <div data-pending-slot={name} className={cn("text-sm text-muted-foreground", className)} {...rest} />;
}
