import { Button, Dialog, DialogContent, DialogTitle } from "../core/components";
import { usePrefs } from "../core/prefs";
import { fixedShortcuts, formatCombo, shortcutActions, shortcutMap } from "../core/shortcuts";
import { usePage, usePageView } from "../mailbox/page";

export function ShortcutHelp() {
  const page = usePage();
  const s = usePageView();
  const { prefs } = usePrefs();
  const map = shortcutMap(prefs.shortcuts);
  const close = () => page.store.set({ helpOpen: false });
  const rows = [
    ...shortcutActions.filter((a) => (map[a.id] ?? []).length > 0).map((a) => ({ name: a.name, keys: map[a.id].map((k) => formatCombo(k)).join(" / ") })),
    ...fixedShortcuts.map((f) => ({ name: f.name, keys: formatCombo(f.combo) })),
  ];
  return (
    <Dialog open={s.helpOpen} onOpenChange={(o) => !o && close()}>
      <DialogContent widthClass="max-w-md" aria-describedby={undefined}>
        <DialogTitle>Klaviatūros trumpiniai</DialogTitle>
        <table className="w-full text-sm">
          <tbody>
            {rows.map((r) => (
              <tr key={r.name} className="border-b border-border">
                <td className="py-1">{r.name}</td>
                <td className="py-1 text-right">
                  <kbd className="text-xs">{r.keys}</kbd>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <Button variant="outline" onClick={() => (close(), page.openSettings("shortcuts"))}>
          Keisti trumpinius…
        </Button>
      </DialogContent>
    </Dialog>
  );
}
