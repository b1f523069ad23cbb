import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import type { ComponentProps, ReactElement } from "react";

import { cn } from "./cn";

export const TooltipProvider = TooltipPrimitive.Provider;

export function TooltipContent({ className, sideOffset = 4, ...rest }: ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        sideOffset={sideOffset}
        className={cn(
          "z-50 rounded-md bg-primary px-2.5 py-1 text-xs text-primary-foreground animate-in fade-in-0 zoom-in-95",
          className,
        )}
        {...rest}
      />
    </TooltipPrimitive.Portal>
  );
}

export interface TipProps {
  label: string;
  side?: "top" | "right" | "bottom" | "left";
  children: ReactElement;
}

export function Tip({ label, side, children }: TipProps) {
  return (
    <TooltipPrimitive.Root>
      <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
      <TooltipContent side={side}>{label}</TooltipContent>
    </TooltipPrimitive.Root>
  );
}
