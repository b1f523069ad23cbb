import { Bug, CircleHelp, Keyboard, Lightbulb } from "lucide-react";
import { useState } from "react";

import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Tip,
  useNarrowScreen,
} from "../components";
import type { FeedbackKind } from "./feedbackMail";
import { FeedbackDialog } from "./FeedbackDialog";
import { feedbackAvailable } from "./sendFeedback";

export interface HelpMenuProps {
  onShowShortcuts: () => void;
  side?: "top" | "right" | "bottom" | "left";
}

export function HelpMenu({ onShowShortcuts, side = "top" }: HelpMenuProps) {
  const [kind, setKind] = useState<FeedbackKind | null>(null);
  const narrow = useNarrowScreen();
  if (!feedbackAvailable && narrow) return null;
  return (
    <>
      <DropdownMenu>
        <Tip label="Pagalba ir atsiliepimai" side={side}>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="Pagalba ir atsiliepimai">
              <CircleHelp />
            </Button>
          </DropdownMenuTrigger>
        </Tip>
        <DropdownMenuContent className="w-56" side={side} align={side === "top" ? "end" : "start"}>
          {feedbackAvailable && (
            <>
              <DropdownMenuItem onSelect={() => setKind("bug")}>
                <Bug />
                Pranešti apie klaidą…
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => setKind("idea")}>
                <Lightbulb />
                Pasiūlyti idėją…
              </DropdownMenuItem>
            </>
          )}
          {!narrow && (
            <>
              {feedbackAvailable && <DropdownMenuSeparator />}
              <DropdownMenuItem onSelect={onShowShortcuts}>
                <Keyboard />
                Klaviatūros trumpiniai
                <span className="kbd ml-auto">?</span>
              </DropdownMenuItem>
            </>
          )}
        </DropdownMenuContent>
      </DropdownMenu>
      <FeedbackDialog kind={kind} onClose={() => setKind(null)} />
    </>
  );
}
