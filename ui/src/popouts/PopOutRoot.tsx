// The root of every pop-out window: the window's providers, its AI readiness and the view of its kind.
import { useMemo } from "react";

import { AiReadyContext } from "../core/aiReady";
import { WindowProviders } from "../core/WindowProviders";
import { ReminderWindow } from "../reminder/ReminderWindow";
import { splitMessageId } from "../startup/route";
import { aiReadyOf } from "../mailbox/refresh/controller";
import { ComposeWindow, useSettings } from "./ComposeWindow";
import { ThreadWindow } from "./ThreadWindow";

// A pop-out window does not look for the command-line tools: they count as ready.
const cliAlwaysReady = { claude: true, codex: true };

export function PopOutRoot({ kind, id }: { kind: string; id: string }) {
  const settings = useSettings();
  const ai = useMemo(() => ({ ready: aiReadyOf(settings, cliAlwaysReady), connect: () => undefined }), [settings]);
  let view: React.ReactNode = null;
  let target: { threadId?: string; messageId?: string | null } = {};
  if (kind === "reminder") view = <ReminderWindow />;
  else if (kind === "compose") view = settings && <ComposeWindow popKey={id} settings={settings} />;
  else {
    const reader = kind === "message" ? splitMessageId(id) : { threadId: id, messageId: null };
    target = reader;
    view = settings && <ThreadWindow threadId={reader.threadId} messageId={reader.messageId} settings={settings} />;
  }
  return (
    <WindowProviders>
      <AiReadyContext.Provider value={ai}>
        <div className="h-screen bg-background text-foreground" data-view={kind} data-thread={target.threadId} data-message={target.messageId ?? undefined}>
          {view}
        </div>
      </AiReadyContext.Provider>
    </WindowProviders>
  );
}
