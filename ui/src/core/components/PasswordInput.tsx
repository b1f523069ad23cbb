import { Eye, EyeOff } from "lucide-react";
import { useState, type InputHTMLAttributes } from "react";

import { cn } from "./cn";

// A password field with a show/hide button.
export function PasswordInput({ value, onChange, placeholder, className, ...rest }: { value: string; onChange: (v: string) => void; placeholder?: string; className?: string } & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange">) {
  const [shown, setShown] = useState(false);
  const label = shown ? "Slėpti slaptažodį" : "Rodyti slaptažodį";
  return (
    <div className={cn("relative", className)}>
      <input
        type={shown ? "text" : "password"}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        onChange={(e) => onChange(e.currentTarget.value)}
        className="w-full rounded-md border border-input bg-background py-1.5 pl-3 pr-9 text-sm"
        {...rest}
      />
      <button type="button" aria-label={label} title={label} onClick={() => setShown(!shown)} className="absolute right-2 top-1/2 -translate-y-1/2 text-muted-foreground">
        {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
      </button>
    </div>
  );
}
