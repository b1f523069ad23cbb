// The reader in the main window's reading pane: the page's state and actions handed to `ThreadReader`.
import type { UnifiedThreadRow } from "../api";
import { usePage, usePageStore } from "../mailbox/page";
import { labelsAvailable } from "../mailbox/store";
import type { ThreadAction } from "../mailbox/actions/tables";
import { ThreadReader } from "./ThreadReader";

export function MainReader({ row, version, onBack }: { row: UnifiedThreadRow; version: string; onBack?: () => void }) {
  const page = usePage();
  const s = usePageStore();
  const { refresh, store } = page;
  const initial = s.initialCmd && s.initialCmd.thread === row.thread_id ? s.initialCmd : null;
  return (
    <div data-reader-thread={row.thread_id} data-version={version} className="h-full min-h-0">
      <ThreadReader
        key={row.thread_id}
        threadId={row.thread_id}
        onBack={onBack}
        accountEmail={s.settings?.account_email ?? ""}
        ownEmails={s.accounts.map((a) => a.email)}
        onOpened={() => {
          void refresh.reloadQuietly();
          void refresh.reloadCounts();
        }}
        onAction={(action, extra) => page.runner.threadAction(action as ThreadAction, extra)}
        onForward={(init) => page.openComposer({ ...init })}
        onEditDraft={(init) => page.openComposer({ draftKey: String(init.draftKey), ...init })}
        onStatus={(status) => store.set({ status })}
        templates={s.settings?.templates}
        signatures={s.settings?.signatures}
        sigDefault={s.settings?.sig_default}
        projects={s.projects}
        onProjectChange={() => void refresh.loadLabelsAndFolders()}
        labels={labelsAvailable(s) ? s.labels : null}
        onLabelsChanged={() => void refresh.loadLabelsAndFolders()}
        version={version}
        initialCmd={initial}
        highlight={s.search || null}
      />
    </div>
  );
}
