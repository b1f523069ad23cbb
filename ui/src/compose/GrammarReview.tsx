// The grammar check's proposal as a word diff, applied or dropped by the user.
import { SpellCheck } from "lucide-react";
import { useState } from "react";

import { api } from "../api";
import { Button, Tip } from "../core/components";
import { errorText } from "../core/format";
import { translateFilled, uiLang } from "../core/i18n";
import { toast } from "../core/toast";
import { insertedCount, noFixes, wordDiff } from "./grammarDiff";
import { splitQuoteStrict } from "../quote";

export interface Proposal {
  from: string;
  to: string;
}

export function useGrammar(body: string, setBody: (text: string) => void) {
  const [proposal, setProposal] = useState<Proposal | null>(null);
  const [checking, setChecking] = useState(false);

  const check = async () => {
    const { main, quote } = splitQuoteStrict(body);
    if (main.trim() === "") return void toast.success("Klaidų nerasta");
    setChecking(true);
    try {
      const answer = await api.checkGrammar(main);
      if (noFixes(main, answer)) toast.success("Klaidų nerasta");
      else setProposal({ from: body, to: quote ? `${answer}\n\n${quote}` : answer });
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setChecking(false);
    }
  };

  const button = (
    <Tip label="Tikrinti rašybą ir gramatiką (AI)">
      <Button size="icon-sm" variant="ghost" aria-label="Tikrinti rašybą ir gramatiką (AI)" disabled={checking || body.trim() === ""} onClick={() => void check()} className="max-sm:hidden">
        <SpellCheck className="size-4" />
      </Button>
    </Tip>
  );

  const panel = proposal && (
    <GrammarPanel
      proposal={proposal}
      changed={proposal.from !== body}
      onRecheck={() => void check()}
      onApply={() => {
        const before = body;
        setBody(proposal.to);
        setProposal(null);
        toast.success("Pataisymai pritaikyti", { action: { label: uiLang === "lt" ? "Atšaukti" : "Undo", onClick: () => setBody(before) } });
      }}
      onDismiss={() => setProposal(null)}
    />
  );
  return { button, panel };
}

function GrammarPanel({ proposal, changed, onApply, onRecheck, onDismiss }: { proposal: Proposal; changed: boolean; onApply: () => void; onRecheck: () => void; onDismiss: () => void }) {
  const runs = wordDiff(proposal.from, proposal.to);
  const n = insertedCount(runs);
  return (
    <div className="rounded-md border border-emerald-300 bg-emerald-50/50 p-2 text-sm dark:border-emerald-800 dark:bg-emerald-950/30" data-grammar-panel>
      <div className="mb-1 flex items-center gap-2">
        <span className="font-medium">Rašybos pataisymai</span>
        <span className="text-xs text-muted-foreground">
          {translateFilled("Pakeitimai: {0}", n)}
          {changed && " · tekstas pakeistas po tikrinimo"}
        </span>
        <span className="flex-1" />
        {changed ? (
          <Button size="sm" variant="outline" onClick={onRecheck}>
            Tikrinti iš naujo
          </Button>
        ) : (
          <Button size="sm" onClick={onApply}>
            Pritaikyti
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          Atmesti
        </Button>
      </div>
      <div className="max-h-60 overflow-y-auto whitespace-pre-wrap" data-raw>
        {runs.map((r, i) =>
          r.kind === "same" ? (
            <span key={i}>{r.text}</span>
          ) : r.kind === "deleted" ? (
            <del key={i} className="text-red-600">
              {r.text}
            </del>
          ) : (
            <ins key={i} className="bg-emerald-200 no-underline dark:bg-emerald-800">
              {r.text}
            </ins>
          ),
        )}
      </div>
    </div>
  );
}
