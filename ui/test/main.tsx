// A test-only page: the real main view over a fake host with many loaded rows (?rows=N), for windowing
// browser tests and the list benchmark. `window.mainFixture.append(n)` adds an older page of n rows.
import "./main.css";
import type { UnifiedThreadRow } from "../src/api";
import { setTransportForTests } from "../src/platform";
import { boot } from "../src/startup/boot";
import { fakeTransport } from "../src/testing/fakeTransport";
import { messageView } from "../src/testing/messageView";
import MainView from "../src/views/MainView";
import type { Page } from "../src/mailbox/page";
import { createPage } from "../src/main/page";
import { usePrefs } from "../src/core/prefs";
import { useRef, useState } from "react";
import { fold } from "../src/core/fold";
import { translate } from "../src/core/i18n";
import { prepareEntries, rankEntries, rankPrepared, type PaletteEntry, type PreparedEntry } from "../src/main/palette/rank";
import { settingsSearchIndex } from "../src/settings/indexData";
import { searchCalendarAnswers } from "./searchCalendarAnswers";

declare global {
  interface Window {
    mainFixture: {
      page: Page | null;
      rows: number;
      append(n: number): number;
      setPref: ReturnType<typeof usePrefs>["setPref"] | null;
      // For the benchmark, over 2,000 contacts, 500 rows and the settings index: ms per keystroke's ranking
      // as the palette runs it (haystacks folded once), the same by the literal ranking, ms per folding them
      // once (the palette opening), and ms per normalising the same haystacks once.
      rankBench(query: string, rounds: number): { rank: number; literal: number; prepare: number; floor: number };
    };
  }
}

const query = new URLSearchParams(location.search);
const count = Number(query.get("rows") ?? "10000");
// ?snippets=wide: snippets of wide letters, which wrap where the list's guess of a row's height does not
// expect, so rows change height when they are measured.
const snippet = (i: number) => (query.get("snippets") === "wide" ? `WWWW MMMM `.repeat(1 + (i % 4)) : `Trumpa ištrauka ${i} `.repeat(1 + (i % 4)));
const start = Date.UTC(2026, 11, 14, 9);

function row(i: number): UnifiedThreadRow {
  return {
    id: `m${i}`,
    thread_id: `t${i}`,
    from_addr: `Siuntėjas ${i % 97} <s${i % 97}@example.org>`,
    to_addr: "me@example.org",
    subject: `Laiškas numeris ${i}`,
    snippet: i % 3 === 0 ? "" : snippet(i),
    date: "",
    internal_date: start - i * 1_800_000,
    is_unread: i % 5 === 0,
    is_starred: i % 11 === 0,
    has_attachments: i % 7 === 0,
    thread_count: 1 + (i % 3),
    summary: null,
    category: null,
    labels: "INBOX",
  };
}

const rows = Array.from({ length: count }, (_, i) => row(i));
const settings = {
  google_client_id: "id",
  builtin_google: false,
  ai_provider: "openai",
  has_openai_key: true,
  account_email: "me@example.org",
  summary_lang: "",
  auto_categorize: false,
};
// The message a composer quotes or forwards (its id "quoted"): formatted, with the text beside it.
const quoted = messageView({
  id: "quoted",
  thread_id: "t1",
  from_addr: "Rūta Petraitė <ruta@example.org>",
  subject: "Pasiūlymas",
  internal_date: start,
  body_text: "Sveiki,\n\nsiunčiu pasiūlymą: kaina 1 200 €.\n\nRūta",
  body_html:
    '<p>Sveiki,</p><p>siunčiu <b>pasiūlymą</b>:</p><table style="border-collapse:collapse"><tr><td style="border:1px solid #ccc;padding:4px 8px">Kaina</td><td style="border:1px solid #ccc;padding:4px 8px"><b>1 200 €</b></td></tr></table><p><i>Rūta</i></p>',
});
const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
  message_local: (args) => (args.id === quoted.id ? quoted : null),
  get_settings: () => settings,
  get_prefs: () => ({ onboarded: true }),
  list_accounts: () => ({ active: "main", accounts: [{ id: "main", kind: "gmail", microsoft: false, email: "me@example.org", name: "", unified: true, color: "" }] }),
  counts: () => ({ inbox_unread: 120, scheduled: 0, folders: { unread: 120 } }),
  list_messages: (args) => (args.before ? [] : rows),
  list_projects: () => [],
  labels: () => [],
  sync: () => ({ changed: 0, new_mail: [], full: false }),
  take_mailto: () => [],
  sent_texts: () => [],
  list_contacts: () => [],
  list_scheduled: () => [],
  check_update: () => Promise.reject("Command check_update not found"),
  ...searchCalendarAnswers(),
  blocked_senders: () => ["spam@example.org"],
  rules_get: () => [{ id: "1", field: "from", value: "firma.lt", action: "category", target: "people" }],
  storage_info: () => ({ app_bytes: 48_000_000, data_bytes: 310_000_000, accounts: [{ email: "me@example.org", name: "", bytes: 310_000_000, messages: 12840 }], secrets: "file" }),
  data_dir: () => "/home/me/.local/share/brindlet",
  ai_usage: () => {
    const row = (key: string, calls: number) => ({ key, calls, input_tokens: calls * 1800, output_tokens: calls * 300, cost_usd: calls * 0.002, errors: 0 });
    const day = (i: number) => new Date(Date.now() - i * 86_400_000).toISOString().slice(0, 10);
    return { total: row("total", 84), by_feature: [row("thread_summary", 50), row("draft", 24), row("ask", 10)], by_day: [0, 1, 3, 6, 9].map((i) => row(day(i), 5 + i * 2)), by_model: [row("openai · gpt-5-mini", 84)] };
  },
  daily_digest: () => ({
    summary: "Ramios dienos: du laiškai laukia atsakymo.",
    answered: [{ thread_id: "t3", subject: "Susitikimas", text: "Patvirtintas penktadienio susitikimas", amount: "" }],
    open: [{ thread_id: "t1", subject: "Sutartis", text: "Atsakyti dėl sutarties pakeitimų", amount: "" }],
    dev_tasks: [{ thread_id: "", subject: "", text: "Pataisyti prisijungimo klaidą", amount: "" }],
    billing: [{ thread_id: "t2", subject: "Sąskaita", text: "Išrašyti sąskaitą UAB Pavyzdys", amount: "120 €" }],
    other: "Kiti laiškai – naujienlaiškiai.",
    threads: 12,
  }),
};
const { transport } = fakeTransport(({ cmd, args }) => (answers[cmd] ? answers[cmd](args) : null));
setTransportForTests(transport);

window.mainFixture = {
  page: null,
  setPref: null,
  rows: count,
  rankBench,
  append(n: number) {
    const page = window.mainFixture.page!;
    const before = page.store.get().rows.length;
    const more = Array.from({ length: n }, (_, i) => row(before + i));
    page.store.set({ rows: [...page.store.get().rows, ...more] });
    return before + n;
  },
};

function rankBench(query: string, rounds: number) {
  const entries: PaletteEntry[] = [
    ...settingsSearchIndex.map((r, i) => ({ id: `si${i}`, group: "Nustatymai", label: r.label, words: r.extra, onlySearch: true, run: () => undefined })),
    ...rows.slice(0, 500).map((r) => ({ id: `m-${r.thread_id}`, group: "Laiškai", label: r.subject, raw: true, sub: r.from_addr, words: r.snippet, run: () => undefined })),
    ...Array.from({ length: 2000 }, (_, i) => ({ id: `ct${i}`, group: "Rašyti", label: `Kontaktas ${i}`, raw: true, sub: `k${i}@example.org`, run: () => undefined })),
  ];
  const time = (run: () => void) => {
    const start = performance.now();
    for (let i = 0; i < rounds; i++) run();
    return (performance.now() - start) / rounds;
  };
  let prepared: PreparedEntry[] = [];
  const prepare = time(() => (prepared = prepareEntries(entries, translate)));
  return {
    rank: time(() => rankPrepared(prepared, query)),
    literal: time(() => rankEntries(entries, query, translate)),
    prepare,
    floor: time(() => {
      for (const e of entries) fold(`${e.label} ${e.sub ?? ""} ${e.words ?? ""} ${e.group}`);
    }),
  };
}

function FixtureMain() {
  const { prefs, setPref } = usePrefs();
  window.mainFixture.setPref = setPref;
  const ref = useRef(prefs);
  ref.current = prefs;
  const [page] = useState(() => createPage({ prefs: () => ref.current }));
  window.mainFixture.page = page;
  return <MainView page={page} />;
}

boot(() => <FixtureMain />, { announcesLanguage: () => true });
