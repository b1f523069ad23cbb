// A test-only page: the program's start-up with a view that shows the shared core, and hooks for the browser tests.
import { Bell, Paperclip } from "lucide-react";
import { useState } from "react";

import "./core.css";
import {
  AttachmentChip,
  Button,
  Checkbox,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Textarea,
  Tip,
  useNarrowScreen,
} from "../src/core/components";
import { HelpMenu } from "../src/core/feedback";
import { translate, translationActive } from "../src/core/i18n";
import { usePrefs, type PrefsContextValue } from "../src/core/prefs";
import { toast } from "../src/core/toast";
import { WindowProviders } from "../src/core/WindowProviders";
import { invoke } from "../src/platform";
import { boot } from "../src/startup/boot";

declare global {
  interface Window {
    core: {
      prefs: PrefsContextValue["prefs"];
      setPref: PrefsContextValue["setPref"];
      toast: typeof toast;
      invoke: typeof invoke;
      translate: typeof translate;
    };
  }
}

const longTarget = `https://example.com/${"a".repeat(480)}`;

function Texts() {
  const [turn, setTurn] = useState(0);
  return (
    <section className="space-y-1" data-testid="texts">
      <p data-testid="inbox">
        {"\n      Gautieji\n    "}
      </p>
      <p data-testid="updated">Atnaujinta 14:05</p>
      <p data-testid="settings">Nustatymai (⌘,)</p>
      <p data-testid="login">Paleisti kartu su Mac</p>
      <p data-testid="ollama">Ollama (šiame Mac'e)</p>
      <p data-testid="raw" data-raw="">
        Gautieji
      </p>
      <p data-testid="undo">{translationActive ? "Undo" : "Atšaukti"}</p>
      <p data-testid="data" title={turn % 2 ? "Gautieji" : "Duomenys"}>
        Duomenys
      </p>
      <p data-testid="template">{translate("Per {0} min. atėjo laiškų: {1}").replace("{0}", "5").replace("{1}", "3")}</p>
      <p data-testid="nested">Nepavyko išsaugoti: Atnaujinta 14:05</p>
      <p data-testid="turn">{turn % 2 ? "Juodraščiai" : "Gautieji"}</p>
      <Button data-testid="rerender" variant="secondary" size="sm" onClick={() => setTurn(turn + 1)}>
        Atnaujinti
      </Button>
      <Textarea data-testid="area" placeholder="Gautieji" defaultValue="Gautieji" />
    </section>
  );
}

function Links() {
  return (
    <section className="flex flex-col items-start gap-1" data-testid="links">
      <a data-testid="plain" href="https://www.example.com/page">
        Skaityti daugiau
      </a>
      <a data-testid="lookalike" href="https://example.com.evil.example.net/login">
        https://example.com/login
      </a>
      <a data-testid="subdomain" href="https://mail.example.com/">
        example.com
      </a>
      <a data-testid="long" href={longTarget}>
        example.com
      </a>
      <a data-testid="prevented" href="https://example.org/" onClick={(e) => e.preventDefault()}>
        example.org
      </a>
      <a data-testid="mailto" href="mailto:someone@example.org">
        someone@example.org
      </a>
      <a data-testid="tel" href="tel:+37060000000">
        +37060000000
      </a>
    </section>
  );
}

function Kit() {
  const [ticked, setTicked] = useState(true);
  return (
    <section className="flex flex-wrap items-center gap-3" data-testid="kit">
      <Button>Siųsti</Button>
      <Button variant="destructive">Ištrinti</Button>
      <Button variant="outline">Atšaukti</Button>
      <Button variant="secondary">Archyvuoti</Button>
      <Button variant="ghost">
        <Bell />
        Priminimai
      </Button>
      <Button variant="link">Daugiau</Button>
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={ticked} onCheckedChange={(v) => setTicked(v === true)} />
        Daugiau neklausti
      </label>
      <Tip label="Prisegti failą">
        <Button variant="outline" size="icon" aria-label="Prisegti failą">
          <Paperclip />
        </Button>
      </Tip>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline">Žymos</Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem>Archyvuoti</DropdownMenuItem>
          <DropdownMenuItem>Ištrinti</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <AttachmentChip attachment={{ filename: "ataskaita.pdf", mime_type: "application/pdf", size: 48213 }} onOpen={() => undefined} />
      <AttachmentChip compact attachment={{ filename: "nuotrauka.png", mime_type: "image/png", size: 1843200 }} onRemove={() => undefined} />
      <HelpMenu onShowShortcuts={() => undefined} side="bottom" />
    </section>
  );
}

function Hooks() {
  const { prefs, setPref } = usePrefs();
  window.core = { prefs, setPref, toast, invoke, translate };
  return <span data-testid="narrow" data-narrow={String(useNarrowScreen())} />;
}

boot((route) => (
  <WindowProviders linkGuard={route.view === "main"}>
    <main className="space-y-4 p-4 text-foreground" data-view={route.view}>
      <Texts />
      <Links />
      <Kit />
      <Hooks />
    </main>
  </WindowProviders>
));
