// The command palette: one field over actions, folders, mailboxes, settings, the shown rows and contacts.
import { CornerDownLeft, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { sendReaderCommand } from "../../api/accounts";
import type { ContactRow } from "../../api";
import { Dialog, DialogContent, DialogTitle, cn } from "../../core/components";
import { loadContacts } from "../../core/contacts";
import { displayName } from "../../core/format";
import { translate } from "../../core/i18n";
import { usePrefs } from "../../core/prefs";
import { formatCombo, shortcutMap } from "../../core/shortcuts";
import { fold } from "../../core/fold";
import { settingsSearchIndex, settingsSections } from "../../settings/indexData";
import { allowedInUnified, navKeys, navNames, type FolderKey } from "../../mailbox/folders";
import { orderLabels } from "../sidebar/labelOrder";
import { usePage, usePageFields } from "../../mailbox/page";
import { labelsAvailable, unifiedAccounts, unifiedActive, type PageState } from "../../mailbox/store";
import { dynamicAllowed, prepareEntries, rankPrepared, searchKeyOf, type PaletteEntry } from "./rank";

export interface PaletteActions {
  ask: () => void;
  focus: () => void;
  help: () => void;
  pickUnified: () => void;
  pickAccount: (id: string) => void;
}

const contactLimit = 2000;

export function Palette({ actions }: { actions: PaletteActions }) {
  const page = usePage();
  const s = usePageFields();
  const { prefs } = usePrefs();
  const [query, setQuery] = useState("");
  const [at, setAt] = useState(0);
  const [contacts, setContacts] = useState<ContactRow[]>([]);
  const list = useRef<HTMLDivElement>(null);
  const open = s.paletteOpen;

  useEffect(() => {
    if (!open) return;
    setQuery("");
    setAt(0);
    void loadContacts().then((c) => setContacts(c.slice(0, contactLimit)));
  }, [open]);

  // The fixed entries are folded once per change of the page; a keystroke folds only the few dynamic ones.
  const fixed = useMemo(() => (open ? prepareEntries(staticEntries(page, s, prefs, actions), translate) : []), [open, page, s, prefs, actions]);
  const groups = useMemo(() => {
    if (!open) return [];
    const dynamic = prepareEntries(dynamicEntries(page, s, query, contacts, prefs.readingPane === "full"), translate);
    return rankPrepared([...fixed, ...dynamic], query);
  }, [open, fixed, page, s, query, contacts, prefs.readingPane]);
  const flat = groups.flatMap((g) => g.entries);

  useEffect(() => setAt(0), [query]);
  useEffect(() => {
    list.current?.querySelector(`[data-at="${at}"]`)?.scrollIntoView({ block: "nearest" });
  }, [at]);

  const close = () => page.store.set({ paletteOpen: false });
  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    close();
    setTimeout(entry.run, 0);
  };

  let index = -1;
  return (
    <Dialog open={open} onOpenChange={(o) => !o && close()}>
      <DialogContent widthClass="max-w-xl" className="gap-0 p-0" aria-describedby={undefined}>
        <DialogTitle className="sr-only">Komandų paletė</DialogTitle>
        <div className="flex items-center gap-2 border-b border-slate-200 px-3 dark:border-slate-700">
          <Search className="size-4 text-muted-foreground" />
          <input
            autoFocus
            data-palette-input
            placeholder="Ieškok veiksmo, aplanko, laiško ar nustatymo…"
            value={query}
            onChange={(e) => setQuery(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") setAt((i) => Math.min(i + 1, flat.length - 1));
              else if (e.key === "ArrowUp") setAt((i) => Math.max(i - 1, 0));
              else if (e.key === "Enter") run(flat[at]);
              else return;
              e.preventDefault();
            }}
            className="h-11 flex-1 bg-transparent text-sm outline-none"
          />
        </div>
        <div ref={list} className="max-h-96 overflow-y-auto p-1" role="listbox">
          {flat.length === 0 && <p className="p-4 text-center text-sm text-muted-foreground">Nieko nerasta</p>}
          {groups.map((g) => (
            <div key={g.group}>
              <div className="px-2 pt-2 pb-1 text-xs font-semibold text-muted-foreground">{g.group}</div>
              {g.entries.map((e) => {
                index += 1;
                const mine = index;
                return (
                  <div
                    key={e.id}
                    role="option"
                    aria-selected={mine === at}
                    data-at={mine}
                    data-entry={e.id}
                    onMouseMove={() => setAt(mine)}
                    onClick={() => run(e)}
                    className={cn("flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm", mine === at && "bg-accent")}
                  >
                    <span className="min-w-0 flex-1">
                      <span className="block truncate" data-raw={e.raw || undefined}>
                        {e.label}
                      </span>
                      {e.sub && <span className="block truncate text-xs text-muted-foreground">{e.sub}</span>}
                    </span>
                    {e.keys && <kbd className="text-xs text-muted-foreground">{e.keys}</kbd>}
                    {mine === at && <CornerDownLeft className="size-3.5 text-muted-foreground" />}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
        <div className="flex gap-4 border-t border-slate-200 px-3 py-2 text-xs text-muted-foreground dark:border-slate-700">
          <span>
            <kbd>↑</kbd> <kbd>↓</kbd> pasirinkti
          </span>
          <span>
            <kbd>↵</kbd> vykdyti
          </span>
          <span>
            <kbd>Esc</kbd> uždaryti
          </span>
        </div>
      </DialogContent>
    </Dialog>
  );
}

type Page = ReturnType<typeof usePage>;

function staticEntries(page: Page, s: PageState, prefs: ReturnType<typeof usePrefs>["prefs"], actions: PaletteActions): PaletteEntry[] {
  const map = shortcutMap(prefs.shortcuts);
  const keyOf = (id: string) => (map[id]?.[0] ? formatCombo(map[id][0]) : undefined);
  const out: PaletteEntry[] = [];
  const unified = unifiedActive(s);
  const goTo = (folder: FolderKey) => () => {
    page.store.set({ settingsPage: { open: false }, mode: "mail" });
    page.goToFolder(folder === "inbox" && page.refresh.peopleTabAvailable() ? "cat:people" : folder);
  };
  if (s.openThread && !s.composer && !s.settingsPage.open && s.mode === "mail") {
    const t = (id: string, label: string, cmd: string) =>
      out.push({ id, group: "Šis laiškas", label, keys: keyOf(cmd), run: () => sendReaderCommand(cmd) });
    t("t-reply", "Atsakyti", "reply");
    t("t-replyall", "Atsakyti visiems", "replyAll");
    t("t-forward", "Persiųsti", "forward");
    t("t-archive", "Archyvuoti", "archive");
    t("t-trash", "Ištrinti", "trash");
    t("t-snooze", "Atidėti…", "snooze");
    t("t-unread", "Pažymėti neperskaitytu", "unread");
    t("t-star", "Vėliavėlė", "star");
    if (labelsAvailable(s)) t("t-labels", "Žymos…", "labels");
    const row = s.openThread;
    out.push({
      id: "t-block",
      group: "Šis laiškas",
      label: "Blokuoti siuntėją",
      words: "block spam",
      run: () => window.dispatchEvent(new CustomEvent("open-block-dialog", { detail: { sender: row.from_addr, threadId: row.thread_id } })),
    });
  }
  out.push(
    { id: "c-new", group: "Kurti", label: "Naujas laiškas", keys: keyOf("compose"), words: "rašyti compose", run: () => page.openComposer({ draftKey: "new" }) },
    { id: "c-ask", group: "Kurti", label: "Klausti AI", run: actions.ask },
    { id: "c-sync", group: "Kurti", label: "Sinchronizuoti", keys: keyOf("sync"), words: "atnaujinti tikrinti", run: () => void page.refresh.sync(false) },
    { id: "c-focus", group: "Kurti", label: "Susikaupimas", keys: formatCombo("Mod+Shift+f"), words: "focus", run: actions.focus },
  );
  for (const key of navKeys)
    if (!unified || allowedInUnified(key)) out.push({ id: `f-${key}`, group: "Eiti į", label: navNames[key], run: goTo(key) });
  out.push({
    id: "f-calendar",
    group: "Eiti į",
    label: "Kalendorius",
    keys: formatCombo("Mod+2"),
    run: () => page.store.set({ settingsPage: { open: false }, mode: "calendar" }),
  });
  if (!unified) {
    for (const p of s.projects) out.push({ id: `p-${p.id}`, group: "Eiti į", label: p.name, raw: true, sub: "Aplankas", run: goTo(`project:${p.id}`) });
    if (labelsAvailable(s))
      for (const l of orderLabels(s.labels, prefs.labelOrder, prefs.labelColors))
        out.push({ id: `l-${l.id}`, group: "Eiti į", label: l.name, raw: true, sub: "Žyma", run: goTo(`label:${l.id}`) });
  }
  const withEmail = s.accounts.filter((a) => a.email !== "");
  if (withEmail.length > 1) {
    if (unifiedAccounts(s.accounts).length > 1) out.push({ id: "a-all", group: "Dėžutės", label: "Visos dėžutės", run: actions.pickUnified });
    for (const a of withEmail)
      out.push({ id: `a-${a.id}`, group: "Dėžutės", label: a.name || a.email, raw: true, sub: a.name ? a.email : undefined, run: () => actions.pickAccount(a.id) });
  }
  for (const section of settingsSections)
    out.push({ id: `s-${section.id}`, group: "Nustatymai", label: section.name, words: "nustatymai settings", run: () => page.openSettings(section.id) });
  out.push({ id: "s-help", group: "Nustatymai", label: "Klaviatūros trumpiniai", keys: keyOf("help"), run: actions.help });
  const seen = new Set<string>();
  for (const row of settingsSearchIndex) {
    const id = `si-${row.section}:${row.label}`;
    if (seen.has(id)) continue;
    seen.add(id);
    const section = settingsSections.find((x) => x.id === row.section)!;
    out.push({ id, group: "Nustatymai", label: row.label, sub: translate(section.name), words: row.extra, onlySearch: true, run: () => page.openSettings(row.section) });
  }
  return out;
}

function dynamicEntries(page: Page, s: PageState, query: string, contacts: ContactRow[], full: boolean): PaletteEntry[] {
  const q = query.trim();
  if (!dynamicAllowed(q)) return [];
  const needle = fold(q);
  const toMail = () => page.store.set({ settingsPage: { open: false }, mode: "mail" });
  const out: PaletteEntry[] = [
    {
      id: "q-search",
      group: "Laiškai",
      label: `${translate("Ieškoti pašte")}: „${q}“`,
      raw: true,
      words: q,
      run: () => {
        toMail();
        if (full) page.store.set({ openThread: null, composer: null, askOpen: false });
        page.refresh.setSearch(q);
      },
    },
  ];
  for (const row of s.rows) {
    if (out.length > 6) break;
    if (!searchKeyOf(row, () => `${row.subject} ${row.from_addr} ${row.snippet}`).includes(needle)) continue;
    out.push({
      id: `m-${row.thread_id}`,
      group: "Laiškai",
      label: row.subject || "(be temos)",
      raw: true,
      sub: displayName(row.from_addr),
      words: `${row.from_addr} ${row.snippet}`,
      run: () => {
        toMail();
        page.openThread(row);
      },
    });
  }
  let n = 0;
  for (const c of contacts) {
    if (n >= 5) break;
    if (!searchKeyOf(c, () => `${c.name} ${c.email}`).includes(needle)) continue;
    n += 1;
    out.push({
      id: `ct-${c.email}`,
      group: "Rašyti",
      label: c.name || c.email,
      raw: true,
      sub: c.name ? c.email : undefined,
      words: c.email,
      run: () => {
        toMail();
        page.openComposer({ draftKey: `to:${page.clock.now()}`, to: c.name ? `${c.name} <${c.email}>` : c.email });
      },
    });
  }
  return out;
}
