// The left column: account menu, mode switch, the mail folders, the user's folders, labels and the bottom bar.
import {
  Archive,
  Check,
  ChevronDown,
  ChevronRight,
  Clock,
  File,
  Folder,
  Inbox,
  Mail,
  MailOpen,
  MoreHorizontal,
  PenSquare,
  Plus,
  Send,
  Settings,
  Sparkles,
  Star,
  Tag,
  Trash2,
  CalendarClock,
} from "lucide-react";
import { memo, useCallback, useState, type ReactNode } from "react";

import { accountColor, accountKindLabel } from "../../api/accounts";
import type { Label, Project } from "../../api";
import { useAiReady } from "../../core/aiReady";
import {
  Button,
  cn,
  ColorSwatchPicker,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Tip,
} from "../../core/components";
import { errorText } from "../../core/format";
import { isPaletteColor } from "../../core/palettes";
import { usePrefs } from "../../core/prefs";
import { toast } from "../../core/toast";
import { moveItem, useDragReorder } from "../../core/useDragReorder";
import { useRemoteShown } from "../../search/useSearch";
import { moreKeys, mutedCountKeys, navKeys, navNames, type FolderKey, type NavKey } from "../../mailbox/folders";
import { ModeSwitch } from "../../mailbox/ModeSwitch";
import { usePage, usePageValue, usePageView } from "../../mailbox/page";
import { DeleteFolderConfirm, FolderDialog, type FolderDialogMode } from "../organise/FolderDialog";
import { DeleteLabelConfirm, LabelManager } from "../organise/LabelManager";
import { activeAccount, isImapActive, signedIn, unifiedAccounts, unifiedActive } from "../../mailbox/store";
import { SidebarBottomBar } from "./BottomBar";
import { orderLabels } from "./labelOrder";
import { NavRow, type NavRowProps } from "./NavRow";

const navIcons: Record<NavKey, typeof Inbox> = {
  inbox: Inbox,
  unread: MailOpen,
  starred: Star,
  sent: Send,
  drafts: File,
  snoozed: Clock,
  scheduled: CalendarClock,
  all: Archive,
  trash: Trash2,
};

export interface SidebarProps {
  onShowShortcuts: () => void;
  onSignIn: () => void;
  onAddMailbox: () => void;
}

export function Sidebar({ onShowShortcuts, onSignIn, onAddMailbox }: SidebarProps) {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const ai = useAiReady();
  const collapsed = prefs.sidebarCollapsed;
  const unified = unifiedActive(s);
  const inAccount = signedIn(s);
  const [folderDialog, setFolderDialog] = useState<FolderDialogMode | null>(null);
  const [labelManager, setLabelManager] = useState(false);
  const closeFolderDialog = useCallback(() => setFolderDialog(null), []);
  const closeLabelManager = useCallback(() => setLabelManager(false), []);
  // The one folder of the "more" group that shows while the group is closed: the current one.
  const currentMore = usePageValue((state) => (moreKeys.has(state.folder as NavKey) ? state.folder : null));

  const { drag, onPointerDown } = useDragReorder(
    (kind, id, target) => {
      if (kind === "label") {
        const ids = orderLabels(s.labels, prefs.labelOrder, prefs.labelColors).map((l) => l.id);
        setPref("labelOrder", moveItem(ids, id, target, (x) => x));
      } else {
        const list = moveItem(s.projects, id, target, (p) => String(p.id));
        void saveProjects(list);
      }
    },
    !collapsed,
  );

  async function saveProjects(list: Project[]) {
    page.store.set({ projects: list });
    try {
      page.store.set({ projects: await page.api.saveProjects(list, false) });
    } catch (e) {
      toast.error(errorText(e));
    }
  }

  const navVisible = navKeys.filter(
    (key) => (!moreKeys.has(key) || prefs.navMoreOpen || currentMore === key) && !(key === "scheduled" && unified),
  );
  const countOf = (key: NavKey) => (key === "inbox" ? s.inboxUnread : s.folderCounts[key]);
  const labels = orderLabels(s.labels, prefs.labelOrder, prefs.labelColors);
  const showLabels = inAccount && !isImapActive(s) && !unified;

  return (
    <aside
      className={cn("flex h-full min-h-0 flex-col border-r border-border bg-sidebar", collapsed ? "w-[60px]" : "w-[232px]")}
      data-sidebar
    >
      <div className={cn("flex items-center gap-1 p-2", collapsed && "flex-col")}>
        <AccountMenu collapsed={collapsed} onAddMailbox={onAddMailbox} />
        <ModeSwitch />
      </div>
      {collapsed ? (
        <div className="flex flex-col items-center gap-1 px-2 pb-2">
          <Tip label="Naujas laiškas (c)" side="right">
            <Button size="icon-sm" variant="ghost" disabled={!inAccount} aria-label="Naujas laiškas" onClick={() => page.openComposer({ draftKey: "new" })}>
              <PenSquare className="size-4" />
            </Button>
          </Tip>
          <Tip label={ai.ready ? "Klausti AI" : "Prijungti AI"} side="right">
            <Button size="icon-sm" variant="ghost" disabled={!inAccount} aria-label="Klausti AI" onClick={() => (ai.ready ? page.store.set({ askOpen: true, composer: null }) : ai.connect())}>
              <Sparkles className="size-4" />
            </Button>
          </Tip>
        </div>
      ) : (
        <div className="flex flex-col gap-1 px-2 pb-2">
          <Button size="sm" disabled={!inAccount} onClick={() => page.openComposer({ draftKey: "new" })}>
            <PenSquare className="size-4" />
            Naujas laiškas
          </Button>
          <Button
            size="sm"
            variant="outline"
            disabled={!inAccount}
            aria-pressed={s.askOpen && !s.composer}
            className={cn(s.askOpen && !s.composer && "bg-accent")}
            onClick={() => (ai.ready ? page.store.set({ askOpen: true, composer: null }) : ai.connect())}
          >
            <Sparkles className="size-4" />
            Klausti AI
            {!ai.ready && <span className="ml-auto rounded bg-amber-100 px-1 text-[10px] text-amber-800">Prijungti AI</span>}
          </Button>
        </div>
      )}
      <nav className="min-h-0 flex-1 overflow-y-auto px-2 pb-2" aria-label="Aplankai">
        {navVisible.map((key) => (
          <FolderNavRow key={key} folder={key} icon={navIcons[key]} name={navNames[key]} count={countOf(key)} muted={mutedCountKeys.has(key)} collapsed={collapsed} />
        ))}
        <NavRow
          icon={MoreHorizontal}
          name={prefs.navMoreOpen ? "Mažiau" : "Daugiau"}
          muted
          collapsed={collapsed}
          onClick={() => setPref("navMoreOpen", !prefs.navMoreOpen)}
        />
        {!unified && (
          <FoldersSection
            collapsed={collapsed}
            onDialog={setFolderDialog}
            drag={drag}
            onPointerDown={onPointerDown}
            onSave={saveProjects}
            aiReady={ai.ready}
          />
        )}
        {showLabels && (
          <LabelsSection
            labels={labels}
            collapsed={collapsed}
            drag={drag}
            onPointerDown={onPointerDown}
            onManage={() => setLabelManager(true)}
          />
        )}
      </nav>
      <SidebarBottomBar collapsed={collapsed} onShowShortcuts={onShowShortcuts} onSignIn={onSignIn} />
      <FolderDialog mode={folderDialog === "manual" || folderDialog === "ai" ? folderDialog : null} onClose={closeFolderDialog} />
      <DeleteFolderConfirm project={folderDialog !== null && typeof folderDialog === "object" ? folderDialog.deleteProject : null} onClose={closeFolderDialog} />
      <LabelManager open={labelManager} onClose={closeLabelManager} />
      <DeleteLabelConfirm />
    </aside>
  );
}

export interface AccountMenuProps {
  collapsed: boolean;
  onAddMailbox: () => void;
  // The mode named on the button, and the line under it (the calendar shows its own address).
  word?: string;
  line?: string;
}

// Memoised, like the mode switch and bottom bar: each reads its own page fields, so the sidebar's render for
// new counts or another folder passes them by.
export const AccountMenu = memo(function AccountMenu({ collapsed, onAddMailbox, word = "Paštas", line }: AccountMenuProps) {
  const page = usePage();
  const s = usePageView();
  const unified = unifiedActive(s);
  const members = unifiedAccounts(s.accounts);
  const many = members.length > 1;
  const address = activeAccount(s)?.email || s.settings?.account_email || "";

  const pickUnified = () => {
    if (unified) return;
    page.store.set({ openThread: null, composer: null, unifiedPref: true });
    page.refresh.allowPeopleChoice();
    page.refresh.setSearch("");
    void page.refresh.viewChanged();
  };
  const pickAccount = (id: string) => {
    const was = unifiedActive(page.store.get());
    page.store.set({ unifiedPref: false });
    if (id !== s.active) {
      void page.refresh.switchAccount(id).catch((e) => toast.error(errorText(e)));
    } else if (was) {
      page.refresh.leaveUnified();
      page.store.set({ openThread: null });
      page.refresh.allowPeopleChoice();
      page.refresh.setSearch("");
      void page.refresh.viewChanged();
    }
  };

  return (
    <DropdownMenu onOpenChange={(open) => open && void page.refresh.loadAccountUnread()}>
      <DropdownMenuTrigger asChild>
        <button type="button" className="flex min-w-0 flex-1 items-center gap-2 rounded-md p-1 text-left hover:bg-slate-200/60 dark:hover:bg-slate-800" aria-label="Pašto dėžutės">
          <span className="flex size-7 shrink-0 items-center justify-center rounded-md bg-ai text-white">
            <Mail className="size-4" />
          </span>
          {!collapsed && (
            <span className="min-w-0">
              <span className="block text-sm font-semibold">{word}</span>
              <span className="block truncate text-xs text-muted-foreground" data-raw={line !== undefined || !unified || undefined}>
                {line ?? (unified ? "Visos dėžutės" : address)}
              </span>
            </span>
          )}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-72">
        <DropdownMenuLabel>Pašto dėžutės</DropdownMenuLabel>
        {many && (
          <>
            <DropdownMenuItem onSelect={pickUnified}>
              <span className="min-w-0 flex-1">
                <span className="block">Visos dėžutės</span>
                <span className="block truncate text-xs text-muted-foreground" data-raw>
                  {members.map((a) => a.name || a.email).join(", ")}
                </span>
              </span>
              {unified && <Check className="size-4" />}
            </DropdownMenuItem>
            <DropdownMenuSeparator />
          </>
        )}
        {s.accounts
          .filter((a) => a.email !== "")
          .map((a) => {
            const unread = s.accountUnread[a.id] ?? 0;
            const ringed = many && a.unified !== false;
            return (
              <DropdownMenuItem key={a.id} onSelect={() => pickAccount(a.id)}>
                <span
                  className="inline-flex size-7 shrink-0 items-center justify-center rounded-full bg-slate-200 text-xs font-semibold dark:bg-slate-700"
                  style={ringed ? { boxShadow: `inset 0 0 0 2px ${accountColor(a.id, a.color)}` } : undefined}
                >
                  {a.email.charAt(0).toUpperCase()}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate" data-raw>
                    {a.name || a.email}
                  </span>
                  <span className="block truncate text-xs text-muted-foreground">
                    {accountKindLabel(a)}
                    {a.name && <span data-raw>{` · ${a.email}`}</span>}
                  </span>
                </span>
                {unread > 0 && <span className="text-xs font-semibold">{unread > 999 ? "999+" : unread}</span>}
                {!unified && a.id === s.active && <Check className="size-4" />}
              </DropdownMenuItem>
            );
          })}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onAddMailbox}>
          <Plus className="size-4" />
          Pridėti dėžutę…
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
});

interface DragProps {
  drag: ReturnType<typeof useDragReorder>["drag"];
  onPointerDown: ReturnType<typeof useDragReorder>["onPointerDown"];
}

// A folder's row. It follows the current folder itself, so a change of folder renders the rows whose
// highlight changes and not the whole sidebar (its label menus made the click's render ~8 ms).
function FolderNavRow({ folder, ...row }: Omit<NavRowProps, "active" | "onClick" | "onPress"> & { folder: FolderKey }) {
  const page = usePage();
  const remoteShown = useRemoteShown();
  const active = usePageValue((s) => s.folder === folder || (folder === "inbox" && s.folder.startsWith("cat:")));
  const target = (): FolderKey => (folder === "inbox" && page.refresh.peopleTabAvailable() ? "cat:people" : folder);
  return <NavRow {...row} active={!remoteShown && active} onClick={() => page.goToFolder(target())} onPress={() => page.refresh.pressFolder(target())} />;
}

// The folder whose row a closed section still shows, the current one; none while the section is open, so
// an open section does not render for a change of folder.
const useShownWhileClosed = (open: boolean) => usePageValue((s) => (open ? null : s.folder));

// The drag state of one reorderable row of the given kind.
function rowDrag(kind: string, id: string, { drag, onPointerDown }: DragProps): NonNullable<NavRowProps["drag"]> {
  return {
    kind,
    id,
    onPointerDown: onPointerDown(kind, id),
    dragging: drag?.kind === kind && drag.id === id,
    target: drag?.kind === kind && drag.target === id && drag.id !== id,
  };
}

// A folder's or label's "…" menu: rename first, the row's own items, delete last.
function RowMenu({ label, onRename, onDelete, children }: { label: string; onRename: () => void; onDelete: () => void; children: ReactNode }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={label} className="rounded p-0.5 hover:bg-slate-200 dark:hover:bg-slate-700">
          <MoreHorizontal className="size-3.5" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onRename}>Pervadinti</DropdownMenuItem>
        {children}
        <DropdownMenuSeparator />
        <DropdownMenuItem className="text-red-600" onSelect={onDelete}>
          Ištrinti
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function SectionHeader({ open, onToggle, title, children }: { open: boolean; onToggle: () => void; title: string; children?: ReactNode }) {
  return (
    <div className="mt-3 flex items-center gap-1 px-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase">
      <button type="button" className="flex flex-1 items-center gap-1" onClick={onToggle}>
        {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
        {title}
      </button>
      {children}
    </div>
  );
}

function RenameField({ initial, onCommit, onCancel }: { initial: string; onCommit: (name: string) => void; onCancel: () => void }) {
  const [value, setValue] = useState(initial);
  return (
    <input
      autoFocus
      value={value}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setValue(e.currentTarget.value)}
      onBlur={() => onCommit(value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") onCommit(value);
        if (e.key === "Escape") onCancel();
        e.stopPropagation();
      }}
      className="w-full rounded border border-violet-400 bg-white px-2 py-1 text-sm dark:bg-slate-800"
    />
  );
}

function FoldersSection({
  collapsed,
  onDialog,
  drag,
  onPointerDown,
  onSave,
  aiReady,
}: DragProps & { collapsed: boolean; onDialog: (m: FolderDialogMode) => void; onSave: (list: Project[]) => Promise<void>; aiReady: boolean }) {
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const [renaming, setRenaming] = useState<number | null>(null);
  const open = prefs.foldersOpen;
  const closedShows = useShownWhileClosed(open);
  const rename = (project: Project, name: string) => {
    setRenaming(null);
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === project.name) return;
    void onSave(s.projects.map((p) => (p.id === project.id ? { ...p, name: trimmed } : p)));
  };
  if (collapsed)
    return (
      <>
        {s.projects.length > 0 && <hr className="my-2 border-border" />}
        {s.projects.map((p) => (
          <FolderNavRow key={p.id} folder={`project:${p.id}`} icon={Folder} name={p.name} raw collapsed count={s.folderCounts[`project:${p.id}`]} />
        ))}
      </>
    );
  return (
    <>
      <SectionHeader open={open} onToggle={() => setPref("foldersOpen", !open)} title="Aplankai">
        <Tip label="Naujas aplankas">
          <button type="button" aria-label="Naujas aplankas" onClick={() => onDialog("manual")}>
            <Plus className="size-3.5" />
          </button>
        </Tip>
        {s.projects.length > 0 && (
          <Tip label="Tvarkyti aplankus">
            <button type="button" aria-label="Tvarkyti aplankus" onClick={() => onDialog("ai")}>
              <Settings className="size-3.5" />
            </button>
          </Tip>
        )}
      </SectionHeader>
      {open && s.projects.length === 0 && aiReady && (
        <Button size="sm" variant="ghost" className="w-full" disabled={!signedIn(s)} onClick={() => onDialog("ai")}>
          Suskirstyti laiškus į aplankus
        </Button>
      )}
      {s.projects
        .filter((p) => open || closedShows === `project:${p.id}`)
        .map((p) =>
          renaming === p.id ? (
            <RenameField key={p.id} initial={p.name} onCommit={(name) => rename(p, name)} onCancel={() => setRenaming(null)} />
          ) : (
            <FolderNavRow
              key={p.id}
              folder={`project:${p.id}`}
              icon={Folder}
              name={p.name}
              raw
              collapsed={false}
              count={s.folderCounts[`project:${p.id}`]}
              onDoubleClick={() => setRenaming(p.id)}
              drag={rowDrag("proj", String(p.id), { drag, onPointerDown })}
              menu={
                <RowMenu label="Tvarkyti aplanką" onRename={() => setRenaming(p.id)} onDelete={() => onDialog({ deleteProject: p })}>
                  <DropdownMenuItem onSelect={() => onDialog("ai")}>Redaguoti aplankus</DropdownMenuItem>
                </RowMenu>
              }
            />
          ),
        )}
    </>
  );
}

function LabelsSection({ labels, collapsed, drag, onPointerDown, onManage }: DragProps & { labels: Label[]; collapsed: boolean; onManage: () => void }) {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const [renaming, setRenaming] = useState<string | null>(null);
  const [editor, setEditor] = useState<{ name: string; color: string | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const open = prefs.labelsOpen;
  const closedShows = useShownWhileClosed(open);
  const reloadAll = () => {
    void page.refresh.loadLabelsAndFolders();
    void page.refresh.reloadQuietly();
  };

  const applyColor = (id: string, color: string | null) => {
    const next = { ...prefs.labelColors };
    if (color) next[id] = color;
    else delete next[id];
    setPref("labelColors", next);
    if (color && isPaletteColor(color)) page.api.labelColor(id, color.toLowerCase()).catch(() => undefined);
  };

  const create = async () => {
    const name = editor?.name.trim() ?? "";
    if (name === "") {
      setEditor(null);
      return;
    }
    setBusy(true);
    try {
      const label = await page.api.createLabel(name);
      if (editor?.color) applyColor(label.id, editor.color);
      toast.success("Žyma sukurta");
      setEditor(null);
      page.goToFolder(`label:${label.id}`);
      reloadAll();
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const rename = async (label: Label, name: string) => {
    setRenaming(null);
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === label.name || !s.labels.some((l) => l.id === label.id)) return;
    page.store.set({ labels: s.labels.map((l) => (l.id === label.id ? { ...l, name: trimmed } : l)) });
    try {
      await page.api.renameLabel(label.id, trimmed);
    } catch (e) {
      toast.error(errorText(e));
    }
    reloadAll();
  };

  if (collapsed)
    return (
      <>
        {labels.length > 0 && <hr className="my-2 border-border" />}
        {labels.map((l) => (
          <FolderNavRow key={l.id} folder={`label:${l.id}`} icon={Tag} iconColor={l.color} name={l.name} raw collapsed count={s.folderCounts[`label:${l.id}`]} />
        ))}
      </>
    );
  return (
    <>
      <SectionHeader open={open} onToggle={() => setPref("labelsOpen", !open)} title="Žymos">
        <Tip label="Nauja žyma">
          <button
            type="button"
            aria-label="Nauja žyma"
            onClick={() => {
              if (!open) setPref("labelsOpen", true);
              setEditor({ name: "", color: "#4a86e8" });
            }}
          >
            <Plus className="size-3.5" />
          </button>
        </Tip>
        {labels.length > 0 && (
          <Tip label="Tvarkyti žymas">
            <button type="button" aria-label="Tvarkyti žymas" onClick={onManage}>
              <Settings className="size-3.5" />
            </button>
          </Tip>
        )}
      </SectionHeader>
      {open && labels.length === 0 && !editor && (
        <Button size="sm" variant="ghost" className="w-full" onClick={() => setEditor({ name: "", color: "#4a86e8" })}>
          Nauja žyma
        </Button>
      )}
      {labels
        .filter((l) => open || closedShows === `label:${l.id}`)
        .map((l) =>
          renaming === l.id ? (
            <RenameField key={l.id} initial={l.name} onCommit={(name) => void rename(l, name)} onCancel={() => setRenaming(null)} />
          ) : (
            <FolderNavRow
              key={l.id}
              folder={`label:${l.id}`}
              icon={Tag}
              iconColor={l.color}
              name={l.name}
              raw
              collapsed={false}
              count={s.folderCounts[`label:${l.id}`]}
              onDoubleClick={() => setRenaming(l.id)}
              drag={rowDrag("label", l.id, { drag, onPointerDown })}
              menu={
                <RowMenu label="Tvarkyti žymas" onRename={() => setRenaming(l.id)} onDelete={() => window.dispatchEvent(new CustomEvent("delete-label", { detail: l }))}>
                  <div className="px-2 py-1.5">
                    <ColorSwatchPicker size="sm" value={l.color} onChange={(c) => applyColor(l.id, c)} />
                  </div>
                </RowMenu>
              }
            />
          ),
        )}
      {editor && (
        <div className="mt-1 space-y-2 rounded-md border border-slate-200 p-2 dark:border-slate-700">
          <input
            autoFocus
            placeholder="Žymos pavadinimas"
            value={editor.name}
            onChange={(e) => setEditor({ ...editor, name: e.currentTarget.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter") void create();
              if (e.key === "Escape") setEditor(null);
              e.stopPropagation();
            }}
            className="w-full rounded border border-slate-300 bg-white px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-800"
          />
          <ColorSwatchPicker size="sm" value={editor.color} onChange={(color) => setEditor({ ...editor, color })} />
          <div className="flex justify-end gap-1">
            <Button size="sm" variant="ghost" onClick={() => setEditor(null)}>
              Atšaukti
            </Button>
            <Button size="sm" disabled={busy || editor.name.trim() === ""} onClick={() => void create()}>
              Pridėti
            </Button>
          </div>
        </div>
      )}
    </>
  );
}
