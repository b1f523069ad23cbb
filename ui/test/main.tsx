// A test-only page: the real main view over a fake host with many loaded rows (?rows=N), for windowing
// specs and the list benchmark. `window.mainFixture.append(n)` adds an older page of n rows.
import "./main.css";
import type { UnifiedThreadRow } from "../src/api";
import { setTransportForTests } from "../src/platform";
import { boot } from "../src/startup/boot";
import { fakeTransport } from "../src/testing/fakeTransport";
import MainView from "../src/views/MainView";
import { createPage, type Page } from "../src/main/page";
import { usePrefs } from "../src/core/prefs";
import { useRef, useState } from "react";

declare global {
  interface Window {
    mainFixture: { page: Page | null; rows: number; append(n: number): number };
  }
}

const count = Number(new URLSearchParams(location.search).get("rows") ?? "10000");
const start = Date.UTC(2026, 11, 14, 9);

function row(i: number): UnifiedThreadRow {
  return {
    id: `m${i}`,
    thread_id: `t${i}`,
    from_addr: `Siuntėjas ${i % 97} <s${i % 97}@example.org>`,
    to_addr: "me@example.org",
    subject: `Laiškas numeris ${i}`,
    snippet: i % 3 === 0 ? "" : `Trumpa ištrauka ${i} `.repeat(1 + (i % 4)),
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
const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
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
};
const { transport } = fakeTransport(({ cmd, args }) => (answers[cmd] ? answers[cmd](args) : null));
setTransportForTests(transport);

window.mainFixture = {
  page: null,
  rows: count,
  append(n: number) {
    const page = window.mainFixture.page!;
    const before = page.store.get().rows.length;
    const more = Array.from({ length: n }, (_, i) => row(before + i));
    page.store.set({ rows: [...page.store.get().rows, ...more] });
    return before + n;
  },
};

function FixtureMain() {
  const { prefs } = usePrefs();
  const ref = useRef(prefs);
  ref.current = prefs;
  const [page] = useState(() => createPage({ prefs: () => ref.current }));
  window.mainFixture.page = page;
  return <MainView page={page} />;
}

boot(() => <FixtureMain />);
