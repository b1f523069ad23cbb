import { ExternalLink, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { Button, Checkbox, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "../components";
import { usePrefs } from "../prefs";
import { openLinkNow, setLinkOpener, type PendingLink } from "./guard";
import { isLookAlike, targetHost, textHost } from "./hosts";

const shownLength = 300;

export function LinkGuardDialog() {
  const { prefs, setPref } = usePrefs();
  const confirm = prefs.confirmLinks !== false;
  const [pending, setPending] = useState<PendingLink | null>(null);
  const [dontAsk, setDontAsk] = useState(false);
  const openButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    setLinkOpener((link) => {
      const lookAlike = isLookAlike(targetHost(link.target), textHost(link.text));
      if (!confirm && !lookAlike) return openLinkNow(link.target);
      setDontAsk(false);
      setPending(link);
    });
    return () => setLinkOpener(null);
  }, [confirm]);

  if (!pending) return null;
  const host = targetHost(pending.target);
  const shownHost = textHost(pending.text);
  const lookAlike = isLookAlike(host, shownHost);
  const cut = pending.target.length > shownLength ? `${pending.target.slice(0, shownLength)}…` : pending.target;

  const open = () => {
    if (dontAsk) setPref("confirmLinks", false);
    openLinkNow(pending.target);
    setPending(null);
  };

  return (
    <Dialog open onOpenChange={(isOpen) => !isOpen && setPending(null)}>
      <DialogContent
        widthClass="max-w-md"
        data-link-guard=""
        onOpenAutoFocus={(event) => {
          if (lookAlike) return;
          event.preventDefault();
          openButton.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {lookAlike ? (
              <TriangleAlert className="h-5 w-5 text-amber-500" />
            ) : (
              <ExternalLink className="h-5 w-5 text-muted-foreground" />
            )}
            Atidaryti nuorodą?
          </DialogTitle>
        </DialogHeader>
        <div className="min-w-0">
          <p className="text-xs text-muted-foreground">Nuoroda veda į</p>
          <p data-raw="" data-testid="link-host" className="break-all text-lg font-bold">
            {host || pending.target}
          </p>
          <p data-raw="" data-testid="link-target" className="break-all text-xs text-muted-foreground">
            {cut}
          </p>
        </div>
        {lookAlike && (
          <p className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-700 dark:bg-amber-950 dark:text-amber-200">
            <span>Nuorodos tekstas rodo</span>{" "}
            <b data-raw="">{shownHost}</b>
            <span>, bet iš tikrųjų ji veda kitur. Taip dažnai daro sukčiai.</span>
          </p>
        )}
        <DialogFooter className="items-center">
          {!lookAlike && confirm && (
            <label className="mr-auto flex items-center gap-2 text-sm">
              <Checkbox checked={dontAsk} onCheckedChange={(value) => setDontAsk(value === true)} />
              Daugiau neklausti
            </label>
          )}
          <Button variant="outline" onClick={() => setPending(null)}>
            Atšaukti
          </Button>
          <Button variant={lookAlike ? "destructive" : "default"} ref={openButton} onClick={open}>
            Atidaryti
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
