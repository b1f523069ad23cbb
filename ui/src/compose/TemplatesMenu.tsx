import type { Snippet } from "../api";
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuTrigger } from "../core/components";

export function TemplatesMenu({ templates, signatures = [], onPick }: { templates: Snippet[]; signatures?: Snippet[]; onPick: (body: string) => void }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="sm" variant="ghost">
          Šablonai
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start">
        {templates.length === 0 && <div className="px-2 py-1 text-xs text-muted-foreground">Šablonus sukursi Nustatymai → Šablonai</div>}
        {templates.map((t, i) => (
          <DropdownMenuItem key={i} onSelect={() => onPick(t.body)}>
            {t.name.trim() ? <span data-raw>{t.name}</span> : "Be pavadinimo"}
          </DropdownMenuItem>
        ))}
        {signatures.length > 0 && <DropdownMenuLabel>Parašai</DropdownMenuLabel>}
        {signatures.map((s, i) => (
          <DropdownMenuItem key={`s${i}`} onSelect={() => onPick(s.body)}>
            <span data-raw>{s.name}</span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
