// The switch between mail and calendar, at the top of both sidebars.
import { Calendar, Mail } from "lucide-react";
import { memo } from "react";

import { cn, Tip } from "../core/components";
import { usePage, usePageView } from "./page";

// Memoised: it reads its own page fields, so a sidebar's render for new counts or another folder passes it by.
export const ModeSwitch = memo(function ModeSwitch() {
  const page = usePage();
  const s = usePageView();
  const item = (mode: "mail" | "calendar", label: string, Icon: typeof Mail) => (
    <Tip label={label}>
      <button
        type="button"
        aria-label={label}
        aria-pressed={s.mode === mode}
        onClick={() => page.store.set({ mode })}
        className={cn("relative rounded p-1.5", s.mode === mode ? "bg-white text-violet-700 shadow-sm dark:bg-slate-800" : "text-muted-foreground")}
      >
        <Icon className="size-4" />
        {mode === "mail" && s.mode === "calendar" && s.inboxUnread > 0 && (
          <span className="absolute top-0.5 right-0.5 size-1.5 rounded-full bg-violet-600" />
        )}
      </button>
    </Tip>
  );
  return (
    <div className="flex rounded-md bg-slate-200/60 p-0.5 dark:bg-slate-800/60">
      {item("mail", "Paštas (⌘1)", Mail)}
      {item("calendar", "Kalendorius (⌘2)", Calendar)}
    </div>
  );
});
