import { Check } from "lucide-react";
import { useEffect, useState } from "react";

import { paletteName, swatchColors } from "../palettes";
import { cn } from "./cn";

export interface ColorSwatchPickerProps {
  value: string | null | undefined;
  onChange: (color: string | null) => void;
  size?: "md" | "sm";
  allowCustom?: boolean;
  live?: boolean;
}

export function ColorSwatchPicker({ value, onChange, size = "md", allowCustom = true, live = true }: ColorSwatchPickerProps) {
  const current = value?.toLowerCase() ?? null;
  const isSwatch = current !== null && (swatchColors as readonly string[]).includes(current);
  const [custom, setCustom] = useState(current && !isSwatch ? current : "#7c3aed");
  useEffect(() => {
    if (current && !isSwatch) setCustom(current);
  }, [current, isSwatch]);
  const box = size === "sm" ? "size-5" : "size-6";
  return (
    <div className="flex flex-wrap items-center gap-1.5" role="group">
      {swatchColors.map((color) => {
        const on = current === color;
        const name = paletteName(color) ?? color;
        return (
          <button
            key={color}
            type="button"
            title={name}
            aria-label={name}
            aria-pressed={on}
            className={cn(box, "inline-flex items-center justify-center rounded-full", on && "ring-2 ring-slate-900 ring-offset-1 dark:ring-white")}
            style={{ backgroundColor: color }}
            onClick={() => onChange(on ? null : color)}
          >
            {on && <Check className="size-3 text-white" />}
          </button>
        );
      })}
      {allowCustom && (
        <label
          title="Kita spalva"
          className={cn(box, "relative inline-flex cursor-pointer items-center justify-center overflow-hidden rounded-full border border-slate-300", current && !isSwatch && "ring-2 ring-slate-900 ring-offset-1")}
          style={{ background: current && !isSwatch ? current : "conic-gradient(red, yellow, lime, aqua, blue, magenta, red)" }}
        >
          <input
            type="color"
            aria-label="Kita spalva"
            className="absolute inset-0 cursor-pointer opacity-0"
            value={custom}
            onInput={(e) => {
              setCustom(e.currentTarget.value);
              if (live) onChange(e.currentTarget.value);
            }}
            onChange={(e) => !live && onChange(e.currentTarget.value)}
          />
        </label>
      )}
    </div>
  );
}
