import { AlertTriangle, Check, X } from "lucide-react";
import type { ReactNode } from "react";

import { cn } from "../../core/components";

export function SetupStep({ n, title, tone, status, action, disabled, children }: { n: number; title: string; tone: "done" | "warn" | "bad" | null; status?: ReactNode; action?: ReactNode; disabled?: boolean; children?: ReactNode }) {
  const color = tone === "done" ? "text-emerald-600" : tone === "warn" ? "text-amber-600" : tone === "bad" ? "text-red-600" : "";
  return (
    <div className={cn("space-y-2 rounded-lg border border-border p-3", disabled && "opacity-50")} data-setup-step={n} data-tone={tone ?? ""}>
      <div className="flex items-center gap-2">
        <span className={cn("flex size-6 items-center justify-center rounded-full border text-xs", tone === "done" && "border-emerald-600 bg-emerald-600 text-white", tone === "warn" && "border-amber-500 bg-amber-500 text-white")}>
          {tone === "done" ? <Check className="size-3" /> : n}
        </span>
        <span className="flex-1 text-sm font-medium">{title}</span>
        {status && (
          <span className={cn("flex items-center gap-1 text-xs", color)} data-step-status>
            {tone === "done" ? <Check className="size-3" /> : tone === "warn" ? <AlertTriangle className="size-3" /> : tone === "bad" ? <X className="size-3" /> : null}
            {status}
          </span>
        )}
      </div>
      {action}
      {children}
    </div>
  );
}
