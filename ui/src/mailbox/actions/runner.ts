// Thread and bulk actions: shown at once, sent to the core, rolled back when refused, offered for undo.
import type { Api, UnifiedThreadRow } from "../../api";
import { displayName, errorText, isGmailLimit } from "../../core/format";
import { translate } from "../../core/i18n";
import { categoryBadge, isCategoryKey, type CategoryKey } from "../folders";
import type { Refresh } from "../refresh/controller";
import { noneChecked, type PageStore } from "../store";
import {
  actionToast,
  bulkToast,
  discardedText,
  failedText,
  gmailLimitText,
  removesRow,
  undoLabel,
  undoSteps,
  withCount,
  withFlags,
  type ThreadAction,
} from "./tables";

export interface Toaster {
  success(text: string, options?: { duration?: number; description?: string; action?: { label: string; onClick: () => void } }): void;
  error(text: string): void;
}

export interface ActionExtra {
  // A status text shown instead of the table's.
  label?: string;
  // An operation run instead of thread_action (the reader's snooze).
  run?: () => Promise<unknown>;
}

export interface RunnerDeps {
  api: Api;
  store: PageStore;
  refresh: Pick<Refresh, "reloadQuietly" | "reloadCounts" | "loadLabelsAndFolders" | "reloadList">;
  toast: Toaster;
  // The remote search results beside the list's rows.
  mapRemote?: (map: <T extends { thread_id: string; labels: string }>(rows: T[]) => T[]) => void;
}

const failureText = (e: unknown) => (isGmailLimit(e) ? gmailLimitText : errorText(e));

// The payload of a scheduled row is written as JSON; older rows may hold the bare id.
function payloadIs(payload: string, threadId: string): boolean {
  if (payload === threadId) return true;
  try {
    return JSON.parse(payload) === threadId;
  } catch {
    return false;
  }
}

export function createRunner({ api, store, refresh, toast, mapRemote = () => undefined }: RunnerDeps) {
  const get = store.get;
  const set = store.set;
  const ignore = () => undefined;

  function offerUndo(text: string, steps: (() => Promise<unknown>)[], after: () => void): void {
    if (steps.length === 0) {
      toast.success(text, { duration: 2500 });
      return;
    }
    toast.success(text, {
      duration: 6000,
      action: {
        label: undoLabel(),
        onClick: () => {
          void (async () => {
            try {
              for (const step of steps) await step();
              await refresh.reloadQuietly();
              after();
              toast.success(translate("Atšaukta"));
            } catch (e) {
              toast.error(errorText(e));
            }
          })();
        },
      },
    });
  }

  // Undo of an operation of its own: a snooze row goes back through cancel_scheduled, else "inbox".
  async function undoOwnOperation(threadId: string, wasRead: boolean): Promise<void> {
    const items = await api.listScheduled().catch(() => []);
    const row = items.find((i) => i.kind === "snooze" && payloadIs(i.payload, threadId));
    if (!row) {
      await api.threadAction(threadId, "inbox");
      return;
    }
    await api.cancelScheduled(row.id);
    if (wasRead) await api.threadAction(threadId, "read");
  }

  // An action on the open thread (the reader's action callback). True when the core took it.
  async function threadAction(action: ThreadAction, extra: ActionExtra = {}): Promise<boolean> {
    const before = get();
    const open = before.openThread;
    if (!open) return false;
    const id = open.thread_id;
    const row = before.rows.find((r) => r.thread_id === id);
    if (extra.run || removesRow(before.folder, action)) {
      const at = before.rows.findIndex((r) => r.thread_id === id);
      const rows = before.rows.filter((r) => r.thread_id !== id);
      const next = at < 0 ? null : (rows[at] ?? rows[at - 1] ?? null);
      set({ rows, openThread: next });
    } else {
      store.dispatch({ type: "rows", map: (rows) => rows.map((r) => (r.thread_id === id ? withFlags(r, action) : r)) });
      if (action === "unread") set({ openThread: null });
    }
    let answer: unknown;
    try {
      answer = extra.run ? await extra.run() : await api.threadAction(id, action);
    } catch (e) {
      set({ rows: before.rows, openThread: before.openThread });
      toast.error(failureText(e));
      return false;
    }
    const discarded = answer === "discarded";
    const steps = discarded
      ? []
      : undoSteps(action, { bulk: false, ownOperation: Boolean(extra.run), row, folder: before.folder }).map(
          (step, i) => () =>
            extra.run && i === 0 ? undoOwnOperation(id, !(row ?? open).is_unread) : api.threadAction(id, step),
        );
    const text = discarded ? discardedText : (extra.label ?? actionToast[action]);
    offerUndo(translate(text), steps, () => {
      const now = get();
      set({ openThread: now.rows.find((r) => r.thread_id === id) ?? open });
    });
    void refresh.reloadCounts().catch(ignore);
    return true;
  }

  // A bulk action on the given ids (by default the checked set), on its own snapshot.
  async function bulk(action: ThreadAction, ids: string[] = [...get().checked]): Promise<void> {
    if (ids.length === 0) return;
    const before = get();
    const picked = new Set(ids);
    if (removesRow(before.folder, action)) {
      const checked = new Set([...before.checked].filter((id) => !picked.has(id)));
      const closes = before.openThread && picked.has(before.openThread.thread_id);
      set({
        rows: before.rows.filter((r) => !picked.has(r.thread_id)),
        checked,
        anchor: checked.size === 0 ? null : before.anchor,
        ...(closes ? { openThread: null } : {}),
      });
    } else {
      store.dispatch({ type: "rows", map: (rows) => rows.map((r) => (picked.has(r.thread_id) ? withFlags(r, action) : r)) });
    }
    set({ busy: true });
    try {
      const failed = await api.threadsAction(ids, action);
      if (failed.length > 0) {
        if (failed.length === ids.length) set({ rows: before.rows, openThread: before.openThread });
        else await refresh.reloadQuietly();
        toast.error(failedText(failed.length, ids.length));
      } else {
        const { text, undo } = bulkToast(action, before.folder);
        const steps = undo.flatMap((step) => ids.map((id) => () => api.threadAction(id, step)));
        offerUndo(withCount(text, ids.length), steps, ignore);
      }
      await refresh.reloadCounts().catch(ignore);
    } finally {
      set({ busy: false });
    }
  }

  async function toggleStar(row: UnifiedThreadRow): Promise<void> {
    const action: ThreadAction = row.is_starred ? "unstar" : "star";
    const flip = (a: ThreadAction) =>
      store.dispatch({ type: "rows", map: (rows) => rows.map((r) => (r.thread_id === row.thread_id ? withFlags(r, a) : r)) });
    flip(action);
    try {
      await api.threadAction(row.thread_id, action);
      if (get().folder === "starred" && action === "unstar") await refresh.reloadQuietly();
      void refresh.reloadCounts().catch(ignore);
    } catch (e) {
      flip(row.is_starred ? "star" : "unstar");
      toast.error(errorText(e));
    }
  }

  async function setCategory(ids: string[], category: CategoryKey): Promise<void> {
    const first = get().rows.find((r) => r.thread_id === ids[0]);
    try {
      await Promise.all(ids.map((id) => api.setThreadCategory(id, category, true)));
      const picked = new Set(ids);
      store.dispatch({ type: "rows", map: (rows) => rows.map((r) => (picked.has(r.thread_id) ? { ...r, category } : r)) });
      const name = translate(categoryBadge[category]);
      const sender = first ? displayName(first.from_addr) : "";
      const text = translate("Perkelta į „{0}“").replace("{0}", name);
      const description = sender ? translate("Kiti {0} laiškai pateks ten pat").replace("{0}", sender) : undefined;
      toast.success(text, { description });
      if (isCategoryKey(get().folder)) await refresh.reloadQuietly();
    } catch (e) {
      toast.error(errorText(e));
    }
  }

  async function applyLabel(target: { id: string } | { name: string }): Promise<void> {
    const ids = [...get().checked];
    set({ busy: true });
    try {
      let id: string;
      if ("id" in target) id = target.id;
      else {
        const known = get().labels.find((l) => l.name.toLowerCase() === target.name.toLowerCase());
        id = known ? known.id : (await api.createLabel(target.name)).id;
        if (!known) await refresh.loadLabelsAndFolders();
      }
      const picked = new Set(ids);
      const add = (labels: string) => (labels.split(",").includes(id) ? labels : labels ? `${labels},${id}` : id);
      const labelled = <T extends { thread_id: string; labels: string }>(rows: T[]) => rows.map((r) => (picked.has(r.thread_id) ? { ...r, labels: add(r.labels) } : r));
      store.dispatch({ type: "rows", map: labelled });
      mapRemote(labelled);
      for (const thread of ids) await api.threadLabels(thread, [id], []);
      toast.success(withCount("Žyma priskirta", ids.length));
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      set({ busy: false });
    }
  }

  async function moveToFolder(target: { id: number } | { name: string }): Promise<void> {
    const ids = [...get().checked];
    set({ busy: true });
    try {
      let id = 0;
      let name = "";
      if ("id" in target) {
        id = target.id;
        name = get().projects.find((p) => p.id === id)?.name ?? "";
      } else {
        const known = get().projects.find((p) => p.name.toLowerCase() === target.name.toLowerCase());
        if (known) ({ id, name } = known);
        else {
          const saved = await api.saveProjects([...get().projects, { id: 0, name: target.name, description: "", threads: 0 }], false);
          set({ projects: saved });
          const made = saved.find((p) => p.name === target.name);
          if (!made) return;
          ({ id, name } = made);
        }
      }
      const folder = get().folder;
      if (folder.startsWith("project:") && folder !== `project:${id}`) {
        const picked = new Set(ids);
        const kept = <T extends { thread_id: string }>(rows: T[]) => rows.filter((r) => !picked.has(r.thread_id));
        set((s) => ({ rows: kept(s.rows) }));
        mapRemote(kept);
      }
      for (const thread of ids) await api.setThreadProject(thread, id);
      set({ checked: noneChecked, anchor: null });
      toast.success(
        id === 0
          ? withCount("Pašalinti iš aplanko", ids.length)
          : `${translate("Perkelta į")} „${name}“ · ${ids.length}`,
      );
      await refresh.loadLabelsAndFolders();
      await refresh.reloadQuietly();
    } catch (e) {
      toast.error(errorText(e));
      await refresh.reloadQuietly();
    } finally {
      set({ busy: false });
    }
  }

  return { threadAction, bulk, toggleStar, setCategory, applyLabel, moveToFolder };
}

export type Runner = ReturnType<typeof createRunner>;
