// The reader of one thread, or of one message of it, in its own window.
import { useCallback, useEffect, useState } from "react";

import { api, type Label, type Project, type SettingsView } from "../api";
import type { ComposeInit } from "../compose/types";
import { errorText } from "../core/format";
import { toast } from "../core/toast";
import { ThreadReader } from "../reader/ThreadReader";
import { announce, closeWindow } from "./windowEvents";
import { popOutCompose } from "../compose/popOutCompose";

// Actions after which the thread has left the view this window was opened from.
const closing = new Set(["done", "archive", "trash", "untrash", "inbox"]);

export interface ThreadActionExtra {
  label?: string;
  run?: () => Promise<unknown>;
}

// Runs a reader action for a window: the action itself, the announcement, and whether the window closes.
export async function runWindowAction(threadId: string, action: string, extra?: ThreadActionExtra): Promise<boolean> {
  try {
    if (extra?.run) await extra.run();
    else await api.threadAction(threadId, action);
  } catch (e) {
    toast.error(errorText(e));
    return false;
  }
  await announce();
  if (extra?.run || closing.has(action)) await closeWindow();
  return true;
}

function useWindowLists() {
  const [projects, setProjects] = useState<Project[]>([]);
  // Absent until loaded, and when the account has no labels.
  const [labels, setLabels] = useState<Label[] | null>(null);
  const [ownEmails, setOwnEmails] = useState<string[]>([]);
  const loadProjects = useCallback(() => api.listProjects().then(setProjects, () => undefined), []);
  const loadLabels = useCallback(() => api.labels().then(setLabels, () => undefined), []);
  useEffect(() => {
    void loadProjects();
    void loadLabels();
    api.listAccounts().then((answer) => setOwnEmails(answer.accounts.map((a) => a.email)), () => undefined);
  }, [loadProjects, loadLabels]);
  return { projects, labels, ownEmails, loadProjects, loadLabels };
}

const openCompose = (init: ComposeInit) => void popOutCompose(init).catch((e) => toast.error(errorText(e)));

export function ThreadWindow({ threadId, messageId, settings }: { threadId: string; messageId: string | null; settings: SettingsView }) {
  const lists = useWindowLists();
  return (
    <ThreadReader
      popped
      threadId={threadId}
      onlyMessage={messageId}
      accountEmail={settings.account_email}
      ownEmails={lists.ownEmails}
      templates={settings.templates}
      signatures={settings.signatures}
      sigDefault={settings.sig_default}
      projects={lists.projects}
      labels={lists.labels}
      onOpened={() => void announce()}
      onAction={(action, extra) => runWindowAction(threadId, action, extra)}
      onForward={(init) => openCompose(init as ComposeInit)}
      onEditDraft={(init) => openCompose(init as ComposeInit)}
      onStatus={(text) => text && toast(text)}
      onProjectChange={() => void lists.loadProjects().then(announce)}
      onLabelsChanged={() => void lists.loadLabels().then(announce)}
    />
  );
}
