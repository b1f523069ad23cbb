// The foot of the sidebar, shared by the mail and calendar modes: updates, sign-in, settings, focus,
// the muted-notifications mark and help.
import { BellOff, LogIn, PanelLeftOpen, Settings, Target } from "lucide-react";
import { memo } from "react";

import { Button, cn, Tip } from "../../core/components";
import { HelpMenu } from "../../core/feedback";
import { isFocusActive, notifyMuteReason, usePrefs } from "../../core/prefs";
import { usePage, usePageView } from "../../mailbox/page";
import { UpdateCorner } from "../update/update";
import { signedIn } from "../../mailbox/store";

export interface BottomBarProps {
  collapsed: boolean;
  onShowShortcuts: () => void;
  onSignIn: () => void;
}

export const SidebarBottomBar = memo(function SidebarBottomBar({ collapsed, onShowShortcuts, onSignIn }: BottomBarProps) {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const inAccount = signedIn(s);
  const mute = notifyMuteReason(prefs);
  return (
    <div className={cn("border-t border-slate-200 p-2 dark:border-slate-800", collapsed && "flex flex-col items-center")}>
      <UpdateCorner collapsed={collapsed} />
      {!inAccount &&
        (collapsed ? (
          <Tip label="Prisijungti prie Gmail" side="right">
            <Button size="icon-sm" variant="ghost" aria-label="Prisijungti prie Gmail" onClick={onSignIn}>
              <LogIn className="size-4" />
            </Button>
          </Tip>
        ) : (
          <Button size="sm" className="mb-2 w-full" onClick={onSignIn}>
            <LogIn className="size-4" />
            Prisijungti prie Gmail
          </Button>
        ))}
      <div className={cn("flex items-center gap-1", collapsed && "flex-col")}>
        <Tip label={collapsed ? "Nustatymai (⌘,)" : "Nustatymai"} side={collapsed ? "right" : "top"}>
          <Button size="icon-sm" variant="ghost" aria-label="Nustatymai" onClick={() => page.openSettings()}>
            <Settings className="size-4" />
          </Button>
        </Tip>
        <Tip label="Susikaupimas (⌘⇧F)" side={collapsed ? "right" : "top"}>
          <Button
            size="icon-sm"
            variant="ghost"
            aria-label="Susikaupimas"
            className={cn(isFocusActive(prefs.focus) && "text-violet-600")}
            onClick={() => page.store.set({ focusDialogOpen: true })}
          >
            <Target className="size-4" />
          </Button>
        </Tip>
        {mute && (
          <Tip label={mute} side={collapsed ? "right" : "top"}>
            <Button size="icon-sm" variant="ghost" aria-label="Pranešimai" onClick={() => page.openSettings("notifications")}>
              <BellOff className="size-4" />
            </Button>
          </Tip>
        )}
        <HelpMenu onShowShortcuts={onShowShortcuts} side={collapsed ? "right" : "top"} />
        {collapsed && (
          <Tip label="Išskleisti šoninę juostą (⌘\)" side="right">
            <Button size="icon-sm" variant="ghost" aria-label="Išskleisti šoninę juostą" onClick={() => setPref("sidebarCollapsed", false)}>
              <PanelLeftOpen className="size-4" />
            </Button>
          </Tip>
        )}
      </div>
    </div>
  );
});
