// An address field: free text, with known contacts suggested for the word being typed.
import { useEffect, useMemo, useRef, useState } from "react";

import type { ContactRow } from "../api";
import { cachedContacts, loadContacts } from "../core/contacts";
import { cn, SenderAvatar } from "../core/components";
import { formatContact, pickInto, splitValue, suggestions } from "./suggest";

export interface RecipientsInputProps {
  value: string;
  onChange: (text: string) => void;
  className?: string;
  placeholder?: string;
  autoFocus?: boolean;
  "aria-label"?: string;
}

const closeDelayMs = 120;

export function RecipientsInput({ value, onChange, className, placeholder, autoFocus, ...rest }: RecipientsInputProps) {
  const [contacts, setContacts] = useState<ContactRow[]>(() => cachedContacts() ?? []);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const closer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    void loadContacts().then((list) => live && setContacts(list));
    return () => {
      live = false;
    };
  }, []);

  const word = splitValue(value).word;
  const list = useMemo(() => (open ? suggestions(contacts, value) : []), [open, contacts, value]);
  useEffect(() => setHighlight(0), [word]);

  const pick = (c: ContactRow) => {
    onChange(pickInto(value, c));
    requestAnimationFrame(() => {
      const el = input.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (list.length === 0) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => (h + (e.key === "ArrowDown" ? 1 : list.length - 1)) % list.length);
    } else if (e.key === "Enter" || e.key === "Tab") {
      e.preventDefault();
      pick(list[highlight] ?? list[0]);
    } else if (e.key === "Escape") {
      // Only the list closes, not the composer around it.
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      setOpen(false);
    }
  };

  return (
    <div className="relative min-w-0 flex-1">
      <input
        ref={input}
        {...rest}
        value={value}
        autoFocus={autoFocus}
        placeholder={placeholder}
        autoComplete="off"
        spellCheck={false}
        role="combobox"
        aria-expanded={list.length > 0}
        className={cn("w-full bg-transparent text-sm outline-none", className)}
        onChange={(e) => {
          onChange(e.currentTarget.value);
          setOpen(true);
        }}
        onFocus={() => {
          if (closer.current) clearTimeout(closer.current);
          setOpen(true);
        }}
        onBlur={() => {
          closer.current = setTimeout(() => setOpen(false), closeDelayMs);
        }}
        onKeyDown={onKeyDown}
      />
      {list.length > 0 && (
        <ul role="listbox" data-suggestions className="absolute left-0 top-full z-30 mt-1 w-80 max-w-[90vw] rounded-md border border-border bg-popover p-1 shadow-md">
          {list.map((c, i) => (
            <li
              key={c.email}
              role="option"
              aria-selected={i === highlight}
              data-raw
              className={cn("flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-sm", i === highlight && "bg-accent")}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(c);
              }}
              onMouseEnter={() => setHighlight(i)}
            >
              <SenderAvatar addr={formatContact(c)} className="size-6 text-xs" />
              <span className="min-w-0">
                <span className="block truncate">{c.name || c.email}</span>
                {c.name && <span className="block truncate text-xs text-muted-foreground">{c.email}</span>}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
