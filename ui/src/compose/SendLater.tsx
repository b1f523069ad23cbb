// Choosing a sending moment and the follow-up days, until the shared pickers are on this branch.
import { Clock } from "lucide-react";
import { useState } from "react";

import { Button, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";

const pad = (n: number) => String(n).padStart(2, "0");
const localValue = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

export function SendLater({ disabled, onPick }: { disabled: boolean; onPick: (at: number) => void }) {
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState(() => localValue(Date.now() + 3_600_000));
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tip label="Siųsti vėliau">
        <PopoverTrigger asChild>
          <Button size="icon-sm" variant="ghost" aria-label="Siųsti vėliau" disabled={disabled}>
            <Clock className="size-4" />
          </Button>
        </PopoverTrigger>
      </Tip>
      <PopoverContent side="top" className="w-64 space-y-2">
        <div className="text-sm font-medium">Siųsti…</div>
        <input type="datetime-local" data-send-at className="w-full rounded border border-input px-2 py-1 text-sm" value={value} onChange={(e) => setValue(e.currentTarget.value)} />
        <Button
          size="sm"
          onClick={() => {
            const at = new Date(value).getTime();
            if (!Number.isFinite(at)) return;
            setOpen(false);
            onPick(at);
          }}
        >
          Suplanuoti
        </Button>
      </PopoverContent>
    </Popover>
  );
}

const followUps = [0, 1, 2, 3, 7];

export function FollowUp({ days, onChange }: { days: number; onChange: (days: number) => void }) {
  return (
    <select aria-label="Priminti, jei neatsakys" className="h-7 rounded bg-transparent text-xs" value={days} onChange={(e) => onChange(Number(e.currentTarget.value))}>
      {followUps.map((d) => (
        <option key={d} value={d}>
          {d === 0 ? "Be priminimo" : `Priminti po ${d} d.`}
        </option>
      ))}
    </select>
  );
}
