// The row's context menu and the category badge's menu, placed at the pointer.
import { Check } from "lucide-react";

import type { UnifiedThreadRow } from "../../api";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../core/components";
import { categoryBadge, categoryKeys, rowCategory, type CategoryKey } from "../../mailbox/folders";
import { usePage, usePageView } from "../../mailbox/page";
import { labelsAvailable } from "../../mailbox/store";

export interface MenuAt {
  row: UnifiedThreadRow;
  x: number;
  y: number;
}

// The menu opens on a point-sized trigger under the pointer.
function AtPointer({ at, onClose, children }: { at: MenuAt; onClose: () => void; children: React.ReactNode }) {
  return (
    <DropdownMenu open onOpenChange={(open) => !open && onClose()} modal={false}>
      <DropdownMenuTrigger asChild>
        <span aria-hidden className="fixed size-0" style={{ left: at.x, top: at.y }} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-56">
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function CategoryItems({ ids, current }: { ids: string[]; current: CategoryKey | null }) {
  const page = usePage();
  return categoryKeys.map((key) => (
    <DropdownMenuItem key={key} onSelect={() => void page.runner.setCategory(ids, key)}>
      <span className="w-4">{current === key && <Check className="size-4" />}</span>
      {categoryBadge[key]}
    </DropdownMenuItem>
  ));
}

export function CategoryMenu({ at, onClose }: { at: MenuAt; onClose: () => void }) {
  return (
    <AtPointer at={at} onClose={onClose}>
      <DropdownMenuLabel>Perkelti į (įsiminsiu šiam siuntėjui)</DropdownMenuLabel>
      <CategoryItems ids={[at.row.thread_id]} current={rowCategory(at.row.category)} />
    </AtPointer>
  );
}

export function RowMenu({ at, onClose }: { at: MenuAt; onClose: () => void }) {
  const page = usePage();
  const s = usePageView();
  const { row } = at;
  const several = s.checked.has(row.thread_id) && s.checked.size > 1;
  const ids = several ? [...s.checked] : [row.thread_id];
  const folder = s.folder;
  const noCategories = ["trash", "sent", "drafts", "scheduled"].includes(folder);
  const noBlock = ["sent", "drafts", "scheduled"].includes(folder);
  const open = (cmd?: string) => {
    page.openThread(row);
    if (cmd) page.store.set({ initialCmd: { thread: row.thread_id, cmd, at: page.clock.now() } });
  };
  const bulk = (action: Parameters<typeof page.runner.bulk>[0]) => void page.runner.bulk(action, ids);
  return (
    <AtPointer at={at} onClose={onClose}>
      {several ? (
        <DropdownMenuLabel>
          {"Pažymėta"} {ids.length}
        </DropdownMenuLabel>
      ) : (
        <>
          <DropdownMenuItem onSelect={() => open()}>Atidaryti</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => open("reply")}>Atsakyti</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => open("replyAll")}>Atsakyti visiems</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => open("forward")}>Persiųsti</DropdownMenuItem>
          <DropdownMenuSeparator />
        </>
      )}
      <DropdownMenuItem onSelect={() => bulk(row.is_unread ? "read" : "unread")}>
        {row.is_unread ? "Pažymėti perskaitytu" : "Pažymėti neperskaitytu"}
      </DropdownMenuItem>
      <DropdownMenuItem onSelect={() => bulk(row.is_starred ? "unstar" : "star")}>
        {row.is_starred ? "Nuimti vėliavėlę" : "Vėliavėlė"}
      </DropdownMenuItem>
      {!noCategories && (
        <>
          <DropdownMenuSeparator />
          <DropdownMenuLabel>Kategorija</DropdownMenuLabel>
          <CategoryItems ids={ids} current={rowCategory(row.category)} />
          <DropdownMenuSeparator />
        </>
      )}
      {!several && (
        <>
          <DropdownMenuItem onSelect={() => open("snooze")}>Atidėti…</DropdownMenuItem>
          {labelsAvailable(s) && <DropdownMenuItem onSelect={() => open("labels")}>Žymos…</DropdownMenuItem>}
        </>
      )}
      <DropdownMenuSeparator />
      {folder === "trash" ? (
        <DropdownMenuItem onSelect={() => bulk("untrash")}>Atkurti</DropdownMenuItem>
      ) : (
        <>
          <DropdownMenuItem onSelect={() => bulk("archive")}>Archyvuoti</DropdownMenuItem>
          <DropdownMenuItem className="text-red-600" onSelect={() => bulk("trash")}>
            Ištrinti
          </DropdownMenuItem>
        </>
      )}
      {!several && !noBlock && (
        <DropdownMenuItem
          className="text-red-600"
          onSelect={() =>
            window.dispatchEvent(new CustomEvent("open-block-dialog", { detail: { sender: row.from_addr, threadId: row.thread_id } }))
          }
        >
          Blokuoti siuntėją
        </DropdownMenuItem>
      )}
    </AtPointer>
  );
}
