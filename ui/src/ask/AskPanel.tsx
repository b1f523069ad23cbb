// The Ask-AI panel in the reading pane: questions about the mail, answers with numbered sources, past conversations.
import { ArrowLeft, History, Loader2, Mail, Plus, Sparkles, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { MailHit } from "../api";
import { Button, cn, Tip } from "../core/components";
import { displayName, formatListDate } from "../core/format";
import { translate } from "../core/i18n";
import { startDragging } from "../core/dragRegion";
import { usePage, usePageStore } from "../mailbox/page";
import { blankRow, unifiedActive } from "../mailbox/store";
import { askStore, useAsk } from "./askStore";
import { splitCitations, suggestions } from "./citations";
import type { Turn } from "./askHistory";

const subjectOf = (s: MailHit) => s.subject || "(be temos)";
const tipOf = (s: MailHit) => `${subjectOf(s)} · ${displayName(s.from)}`;

export const sourceRow = (s: MailHit) =>
  blankRow({ thread_id: s.thread_id, account_id: s.account_id, from_addr: s.from, subject: s.subject, internal_date: s.date_ms });

export function AskPanel({ onBack }: { onBack?: () => void }) {
  const page = usePage();
  const s = usePageStore();
  const ask = useAsk();
  const [text, setText] = useState("");
  const [showHistory, setShowHistory] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const busy = ask.turns.some((t) => t.loading);

  useEffect(() => {
    field.current?.focus();
  }, []);
  // Braces: scrolling may answer a promise, which must not become the effect's cleanup.
  useEffect(() => {
    void end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [ask.turns]);

  const send = (question: string) => {
    if (question.trim() === "" || busy) return;
    setText("");
    void askStore.ask(page.api, question);
  };

  // Another account's source switches to it first; the reader's back button returns here.
  const openSource = async (source: MailHit) => {
    const now = page.store.get();
    if (source.account_id && source.account_id !== now.active) {
      const unified = unifiedActive(now);
      await page.refresh.switchAccount(source.account_id);
      if (unified) await page.refresh.accountReset();
    }
    page.openThread(sourceRow(source), { fromAsk: true });
  };

  return (
    <div className="flex h-full min-h-0" data-ask-panel>
      <div className="flex min-w-0 flex-1 flex-col">
        <header onMouseDown={startDragging} className="flex items-center gap-2 border-b border-slate-200 px-4 py-2 dark:border-slate-800">
          {onBack && (
            <Button size="sm" variant="ghost" onClick={onBack}>
              <ArrowLeft className="size-4" />
              Atgal į sąrašą
            </Button>
          )}
          <Sparkles className="size-4 text-ai" />
          <div className="min-w-0 flex-1">
            <div className="font-semibold">Klausti AI</div>
            <div className="text-xs text-muted-foreground">atsakymai iš tavo laiškų</div>
          </div>
          {ask.history.length > 0 && (
            <Button size="sm" variant={showHistory ? "secondary" : "ghost"} aria-pressed={showHistory} onClick={() => setShowHistory((v) => !v)}>
              <History className="size-4" />
              Istorija
            </Button>
          )}
          {ask.turns.length > 0 && (
            <Button size="sm" variant="ghost" disabled={busy} onClick={() => askStore.startNew()}>
              <Plus className="size-4" />
              Naujas pokalbis
            </Button>
          )}
        </header>
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto p-4">
          {ask.turns.length === 0 ? (
            <div className="flex flex-col items-center gap-3 pt-10 text-center" data-ask-empty>
              <Sparkles className="size-8 text-ai" />
              <h2 className="text-lg font-semibold">Ko nepamenate?</h2>
              <p className="max-w-md text-sm text-muted-foreground">
                Klauskite apie bet kurį projektą, klientą ar susitarimą. Atsakymą surasiu laiškuose ir parodysiu, iš kur jį paėmiau.
              </p>
              <div className="flex max-w-md flex-col gap-2">
                {suggestions(
                  s.projects.map((p) => p.name),
                  translate,
                ).map((q) => (
                  <Button key={q} size="sm" variant="outline" className="h-auto whitespace-normal py-1.5 text-left" onClick={() => send(q)} data-ask-suggestion>
                    {q}
                  </Button>
                ))}
              </div>
            </div>
          ) : (
            ask.turns.map((turn, i) => <TurnView key={i} turn={turn} onOpen={(src) => void openSource(src)} />)
          )}
          <div ref={end} />
        </div>
        <div className="flex items-end gap-2 border-t border-slate-200 p-3 dark:border-slate-800">
          <textarea
            ref={field}
            rows={1}
            value={text}
            placeholder="Pvz. „Kada žadėjo atsiųsti dizainą?“"
            onChange={(e) => {
              setText(e.currentTarget.value);
              const el = e.currentTarget;
              el.style.height = "auto";
              el.style.height = `${el.scrollHeight}px`;
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                send(text);
              }
            }}
            className="max-h-40 min-h-9 flex-1 resize-none rounded-md border border-input bg-transparent px-3 py-2 text-sm"
            data-ask-field
          />
          <Button aria-label="Klausti" disabled={busy || text.trim() === ""} onClick={() => send(text)}>
            {busy ? <Loader2 className="size-4 animate-spin" /> : <Sparkles className="size-4" />}
            Klausti
          </Button>
        </div>
      </div>
      {showHistory && ask.history.length > 0 && (
        <aside className="flex w-64 shrink-0 flex-col border-l border-slate-200 dark:border-slate-800" data-ask-history>
          <div className="flex items-center justify-between px-3 py-2">
            <span className="text-sm font-semibold">Ankstesni pokalbiai</span>
            <Button size="icon-sm" variant="ghost" aria-label="Paslėpti" onClick={() => setShowHistory(false)}>
              <X className="size-4" />
            </Button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto">
            {ask.history.map((c) => (
              <div key={c.id} className={cn("group flex items-start gap-1 px-3 py-2", c.id === ask.id && ask.turns.length > 0 && "bg-accent")}>
                <button type="button" className="min-w-0 flex-1 text-left disabled:opacity-50" disabled={busy} onClick={() => askStore.open(c)}>
                  <div className="truncate text-sm" data-raw>
                    {c.turns[0]?.q}
                  </div>
                  <div className="text-xs text-muted-foreground">
                    {formatListDate(c.at)}
                    {c.turns.length > 1 && ` · ${c.turns.length} ${translate("klausimai")}`}
                  </div>
                </button>
                <Button size="icon-sm" variant="ghost" aria-label="Ištrinti" onClick={() => askStore.remove(c.id)}>
                  <Trash2 className="size-3.5" />
                </Button>
              </div>
            ))}
          </div>
        </aside>
      )}
    </div>
  );
}

function TurnView({ turn, onOpen }: { turn: Turn; onOpen: (source: MailHit) => void }) {
  const sources = turn.sources ?? [];
  return (
    <div className="space-y-2" data-ask-turn>
      <div className="ml-auto w-fit max-w-[80%] rounded-lg bg-accent px-3 py-2 text-sm" data-raw>
        {turn.q}
      </div>
      {turn.loading ? (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" />
          Ieškau laiškuose…
        </div>
      ) : turn.error !== undefined ? (
        <div className="text-sm text-destructive" data-ask-error>
          {turn.error}
        </div>
      ) : (
        <div className="space-y-2">
          <div className="whitespace-pre-wrap text-sm" data-raw data-ask-answer>
            {splitCitations(turn.a ?? "", sources).map((piece, i) =>
              "text" in piece ? (
                piece.text
              ) : (
                <Tip key={i} label={tipOf(piece.source)}>
                  <button type="button" data-citation={piece.place} onClick={() => onOpen(piece.source)} className="mx-0.5 rounded bg-ai-muted px-1 text-xs font-semibold text-ai align-super">
                    {piece.place}
                  </button>
                </Tip>
              ),
            )}
          </div>
          {sources.length > 0 && (
            <div className="space-y-1">
              <div className="text-xs font-semibold uppercase text-muted-foreground">Šaltiniai</div>
              {sources.map((src, i) => (
                <button key={i} type="button" data-source={i + 1} onClick={() => onOpen(src)} className="flex w-full items-center gap-2 rounded-md border border-border px-2 py-1 text-left text-sm hover:bg-accent">
                  <span className="text-xs font-semibold text-ai">{i + 1}</span>
                  <Mail className="size-3.5 shrink-0 text-muted-foreground" />
                  <span className="min-w-0 flex-1 truncate" data-raw>
                    {subjectOf(src)} · {displayName(src.from)}
                  </span>
                  <span className="shrink-0 text-xs text-muted-foreground">{formatListDate(src.date_ms)}</span>
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
