// The sidebar's categories: show or hide, rename, recolour, delete in two steps and reorder.
import { Check, GripVertical, MoreHorizontal, Plus } from "lucide-react";
import { useState } from "react";

import { Button, cn, ColorSwatchPicker, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger, Tip } from "../core/components";
import { translate } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { useDragReorder } from "../core/useDragReorder";
import { reduceCategories, type CategoryChange } from "./categories";
import { newCategoryId } from "./editorLogic";

export function CategoryList() {
  const { prefs, setPref } = usePrefs();
  const [adding, setAdding] = useState<{ name: string; color: string } | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [armed, setArmed] = useState<string | null>(null);
  const apply = (change: CategoryChange) => {
    const before = { calCategories: prefs.calCategories, calOther: prefs.calOther, calHidden: prefs.calHidden };
    const after = reduceCategories(before, change);
    if (after.calCategories !== before.calCategories) setPref("calCategories", after.calCategories);
    if (after.calOther !== before.calOther) setPref("calOther", after.calOther);
    if (after.calHidden !== before.calHidden) setPref("calHidden", after.calHidden);
  };
  const { drag, onPointerDown } = useDragReorder((_, id, target) => apply({ type: "move", id, target }), prefs.calCategories.length >= 2);
  const open = prefs.calCatsOpen;

  const commitRename = () => {
    if (renaming) apply({ type: "rename", id: renaming.id, name: renaming.text });
    setRenaming(null);
  };
  const add = () => {
    if (adding && adding.name.trim() !== "") apply({ type: "add", id: newCategoryId(Date.now()), name: adding.name, color: adding.color });
    setAdding(null);
  };

  const rows = [{ id: "", name: prefs.calOther.name || translate("Kiti įvykiai"), color: prefs.calOther.color }, ...prefs.calCategories];
  return (
    <div className="space-y-1" data-category-list>
      <div className="group flex items-center">
        <button type="button" className="flex-1 text-left text-xs font-semibold uppercase text-muted-foreground" onClick={() => setPref("calCatsOpen", !open)}>
          {translate("Kategorijos")}
        </button>
        <Tip label={translate("Nauja kategorija")}>
          <Button
            size="icon-sm"
            variant="ghost"
            className="size-6 opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
            aria-label={translate("Nauja kategorija")}
            onClick={() => {
              setPref("calCatsOpen", true);
              setAdding({ name: "", color: "#4a86e8" });
            }}
          >
            <Plus className="size-3.5" />
          </Button>
        </Tip>
      </div>
      {open &&
        rows.map((row) => {
          const shown = !prefs.calHidden.includes(row.id);
          const isCategory = row.id !== "";
          const color = row.color || "#94a3b8";
          return (
            <div
              key={row.id || "other"}
              data-category-row={row.id}
              {...(isCategory ? { "data-drag-kind": "cal-category", "data-drag-id": row.id } : {})}
              className={cn("group flex items-center gap-1.5 rounded px-1 py-0.5 hover:bg-accent/60", drag?.id === row.id && "opacity-50", drag?.target === row.id && drag.id !== row.id && "ring-1 ring-primary")}
            >
              {isCategory && prefs.calCategories.length >= 2 ? (
                <Tip label={translate("Tempk, kad pakeistum eilę")}>
                  <span className="cursor-grab opacity-0 group-hover:opacity-100" onPointerDown={onPointerDown("cal-category", row.id)}>
                    <GripVertical className="size-3" />
                  </span>
                </Tip>
              ) : (
                <span className="w-3" />
              )}
              <button
                type="button"
                aria-label={translate(shown ? "Slėpti" : "Rodyti")}
                onClick={() => apply({ type: "toggle", id: row.id })}
                className="flex size-3.5 items-center justify-center rounded-sm border"
                style={{ borderColor: color, background: shown ? color : "transparent" }}
              >
                {shown && <Check className="size-3 text-white" />}
              </button>
              {renaming?.id === row.id ? (
                <input
                  autoFocus
                  className="min-w-0 flex-1 rounded border border-input bg-transparent px-1 text-sm"
                  value={renaming.text}
                  onChange={(e) => setRenaming({ id: row.id, text: e.currentTarget.value })}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") e.currentTarget.blur();
                    else if (e.key === "Escape") setRenaming(null);
                  }}
                  onBlur={commitRename}
                />
              ) : (
                <Tip label={translate("Dukart spustelėk, kad pervadintum")}>
                  <button
                    type="button"
                    data-raw
                    className="min-w-0 flex-1 truncate text-left text-sm"
                    onClick={() => apply({ type: "toggle", id: row.id })}
                    onDoubleClick={() => setRenaming({ id: row.id, text: row.name })}
                  >
                    {row.name}
                  </button>
                </Tip>
              )}
              <DropdownMenu onOpenChange={(o) => !o && setArmed(null)}>
                <DropdownMenuTrigger asChild>
                  <button type="button" aria-label={translate("Kategorijos veiksmai")} className="rounded p-0.5 opacity-0 focus-visible:opacity-100 group-hover:opacity-100 data-[state=open]:opacity-100">
                    <MoreHorizontal className="size-3.5" />
                  </button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end">
                  <DropdownMenuItem onSelect={() => setRenaming({ id: row.id, text: row.name })}>{translate("Pervadinti")}</DropdownMenuItem>
                  <div className="px-2 py-1.5">
                    <ColorSwatchPicker size="sm" value={row.color || null} onChange={(c) => apply({ type: "color", id: row.id, color: c })} />
                  </div>
                  {isCategory && (
                    <>
                      <DropdownMenuSeparator />
                      <DropdownMenuItem
                        className={cn("text-red-600", armed === row.id && "bg-red-50 font-semibold dark:bg-red-950/40")}
                        onSelect={(e) => {
                          if (armed !== row.id) {
                            e.preventDefault();
                            setArmed(row.id);
                          } else apply({ type: "delete", id: row.id });
                        }}
                      >
                        {translate(armed === row.id ? "Tikrai ištrinti?" : "Ištrinti")}
                      </DropdownMenuItem>
                    </>
                  )}
                </DropdownMenuContent>
              </DropdownMenu>
            </div>
          );
        })}
      {open && adding && (
        <div className="space-y-1.5 rounded-md border border-border p-2" data-category-form>
          <input
            autoFocus
            className="w-full rounded border border-input bg-transparent px-2 py-1 text-sm"
            placeholder={translate("Pvz. Klientai")}
            value={adding.name}
            onChange={(e) => setAdding({ ...adding, name: e.currentTarget.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter") add();
              else if (e.key === "Escape") setAdding(null);
            }}
          />
          <ColorSwatchPicker size="sm" value={adding.color} onChange={(c) => c && setAdding({ ...adding, color: c })} />
          <div className="flex justify-end gap-1">
            <Button size="sm" variant="ghost" onClick={() => setAdding(null)}>
              {translate("Atšaukti")}
            </Button>
            <Button size="sm" disabled={adding.name.trim() === ""} onClick={add}>
              {translate("Pridėti")}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
