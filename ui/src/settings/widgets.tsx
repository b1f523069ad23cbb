// The rows every section is built of.
import { Check } from "lucide-react";
import type { ReactNode, SelectHTMLAttributes } from "react";

import { cn } from "../core/components";

export function SettingsGroup({ title, description, children }: { title?: string; description?: string; children: ReactNode }) {
  return (
    <section className="space-y-2">
      {title && <h3 className="text-sm font-semibold" data-settings-title>{title}</h3>}
      {description && <p className="text-xs text-muted-foreground">{description}</p>}
      <div className="divide-y divide-border rounded-lg border border-border">{children}</div>
    </section>
  );
}

export function SettingRow({ label, hint, children, className }: { label: ReactNode; hint?: ReactNode; children?: ReactNode; className?: string }) {
  return (
    <div className={cn("flex items-center justify-between gap-4 px-4 py-3", className)} data-setting-row>
      <div className="min-w-0 flex-1">
        <div className="text-sm" data-setting-label>{label}</div>
        {hint !== undefined && hint !== "" && <div className="mt-0.5 text-xs text-muted-foreground">{hint}</div>}
      </div>
      {children !== undefined && <div className="flex shrink-0 items-center gap-2">{children}</div>}
    </div>
  );
}

export function SettingField({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="space-y-1.5 px-4 py-3" data-setting-row>
      <label className="block text-sm">{label}</label>
      {children}
      {hint !== undefined && hint !== "" && <div className="text-xs text-muted-foreground">{hint}</div>}
    </div>
  );
}

export function SavedBadge() {
  return (
    <span className="ml-1 inline-flex items-center gap-0.5 text-xs text-emerald-600" data-saved-badge>
      <Check className="size-3" />
      {" išsaugotas"}
    </span>
  );
}

export const inputClass =
  "w-full rounded-md border border-input bg-background px-3 py-1.5 text-sm focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50";

export interface Choice {
  value: string;
  label: string;
}

// A native list box: it keeps Escape to itself while open.
export function SelectBox({ choices, value, onPick, className, ...rest }: { choices: Choice[]; value: string; onPick: (v: string) => void } & Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange" | "value">) {
  return (
    <select value={value} onChange={(e) => onPick(e.currentTarget.value)} className={cn(inputClass, "w-44", className)} {...rest}>
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}
