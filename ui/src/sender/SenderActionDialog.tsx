// One confirmation dialog for leaving a list and for blocking a sender.
import { Ban, Loader2, MailMinus, ShieldBan } from "lucide-react";
import { useEffect, useState } from "react";

import { api } from "../api";
import { Button, Checkbox, Dialog, DialogContent, DialogFooter, DialogTitle } from "../core/components";
import { displayName, emailAddress, errorText } from "../core/format";
import { openGuardedLink } from "../core/linkguard";
import { translate } from "../core/i18n";
import { toast } from "../core/toast";
import { mailtoAddress } from "../body/BodyMenu";
import { addUnsubscribed, senderRequest, useSenderRequest, type SenderRequest } from "./state";

function explanation(request: SenderRequest): string {
  if (request.kind === "block")
    return "Nauji šio siuntėjo laiškai visose dėžutėse bus iškart perkeliami į šiukšlinę, be pranešimo. Atblokuoti gali Nustatymuose → Rūšiavimas → Blokuoti siuntėjai.";
  if (request.info.one_click) return "Brindlet praneš siuntėjui, kad nebenori gauti jo laiškų. Kai kurie siuntėjai laiškus nustoja siųsti tik po kelių dienų.";
  if (request.info.mailto) return `Iš tavo dėžutės bus išsiųstas atsisakymo laiškas adresu ${mailtoAddress(request.info.mailto)}.`;
  return "Atsidarys siuntėjo puslapis naršyklėje – ten patvirtink atsisakymą.";
}

async function unsubscribe(request: Extract<SenderRequest, { kind: "unsubscribe" }>, clear: boolean): Promise<number> {
  const { info, messageId, from } = request;
  if (info.one_click) await api.unsubscribe(messageId, "post");
  else if (info.mailto) await api.unsubscribe(messageId, "mailto");
  else if (info.web) openGuardedLink(info.web, "");
  const byRequest = info.one_click || !!info.mailto;
  if (byRequest) addUnsubscribed(from);
  const archived = clear ? await api.archiveSender(emailAddress(from), request.threadId).catch(() => 0) : 0;
  toast.success(byRequest ? "Prenumeratos atsisakyta" : "Atidarytas siuntėjo puslapis – ten patvirtink atsisakymą", {
    description: archived > 0 ? `${translate("Suarchyvuota")}: ${archived}` : undefined,
  });
  return archived;
}

async function block(request: SenderRequest, clear: boolean): Promise<number> {
  const bare = emailAddress(request.from);
  const moved = await api.blockSender(bare, clear, request.threadId);
  toast.success("Siuntėjas užblokuotas", {
    description: moved > 0 ? `${translate("Perkelta į šiukšlinę")}: ${moved}` : undefined,
    action: {
      label: "Atblokuoti",
      onClick: () =>
        void api.unblockSender(bare).then(
          () => toast.success("Siuntėjas atblokuotas"),
          (e) => toast.error(errorText(e)),
        ),
    },
  });
  return moved;
}

// A press on a toast (a failure's "Atidaryti puslapį") acts on the toast and leaves the dialog open.
const onToast = (e: Event) => e.target instanceof Element && e.target.closest("[data-sonner-toaster]") !== null;

export function SenderActionDialog({ onDone }: { onDone?: (address: string, moved: boolean) => void }) {
  const request = useSenderRequest();
  const [count, setCount] = useState(0);
  const [busy, setBusy] = useState(false);
  const [clear, setClear] = useState(false);
  useEffect(() => {
    if (!request) return;
    let live = true;
    setCount(0);
    setBusy(false);
    setClear(request.kind === "block");
    api
      .senderThreadCount(emailAddress(request.from), request.kind === "unsubscribe", request.threadId)
      .then((n) => live && setCount(n))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [request]);
  if (!request) return null;
  const close = () => senderRequest.set(null);
  const isBlock = request.kind === "block";
  const name = displayName(request.from);
  const bare = emailAddress(request.from);
  const confirm = async () => {
    setBusy(true);
    const withBox = clear && count > 0;
    try {
      if (request.kind === "unsubscribe") {
        const archived = await unsubscribe(request, withBox);
        close();
        if (archived > 0) onDone?.(bare, true);
      } else {
        const moved = await block(request, withBox);
        close();
        onDone?.(bare, moved > 0);
      }
    } catch (e) {
      setBusy(false);
      const web = request.kind === "unsubscribe" ? request.info.web : null;
      toast.error(errorText(e), web ? { action: { label: "Atidaryti puslapį", onClick: () => openGuardedLink(web, "") } } : undefined);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !busy && close()}>
      <DialogContent
        data-sender-dialog={request.kind}
        onEscapeKeyDown={(e) => busy && e.preventDefault()}
        onPointerDownOutside={(e) => (busy || onToast(e)) && e.preventDefault()}
        onInteractOutside={(e) => (busy || onToast(e)) && e.preventDefault()}
      >
        <DialogTitle className="flex items-center gap-2">
          {isBlock ? <ShieldBan className="size-5 text-rose-600" /> : <MailMinus className="size-5" />}
          {isBlock ? "Blokuoti siuntėją?" : "Atsisakyti prenumeratos?"}
        </DialogTitle>
        <div className="rounded-md border bg-muted/40 px-3 py-2 text-sm">
          <div data-raw className="font-medium">
            {name}
          </div>
          {bare !== name.toLowerCase() && (
            <div data-raw className="text-xs text-muted-foreground">
              {bare}
            </div>
          )}
        </div>
        <p className="text-sm text-muted-foreground">{explanation(request)}</p>
        {count > 0 && (
          <label className="flex items-center gap-2 text-sm">
            <Checkbox checked={clear} disabled={busy} onCheckedChange={(v) => setClear(v === true)} />
            <span>{isBlock ? "Perkelti į šiukšlinę ir jau gautus laiškus" : "Suarchyvuoti jo laiškus gautuosiuose"}</span>
            <span className="text-muted-foreground">({count})</span>
          </label>
        )}
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={close}>
            Atšaukti
          </Button>
          <Button variant={isBlock ? "destructive" : "default"} disabled={busy} onClick={() => void confirm()} data-confirm>
            {busy && <Loader2 className="size-4 animate-spin" />}
            {isBlock ? "Blokuoti" : "Atsisakyti prenumeratos"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function BlockedSendersList() {
  const [list, setList] = useState<string[] | null>(null);
  useEffect(() => {
    api
      .blockedSenders()
      .then(setList)
      .catch(() => setList([]));
  }, []);
  if (list === null) return null;
  if (list.length === 0)
    return <p className="text-sm text-muted-foreground">Užblokuotų siuntėjų nėra. Blokuoti gali laiško meniu arba sąraše (dešinysis pelės klavišas).</p>;
  return (
    <ul className="divide-y rounded-md border" data-blocked-list>
      {list.map((address) => (
        <li key={address} className="flex items-center gap-2 px-3 py-2 text-sm">
          <Ban className="size-4 text-rose-600" />
          <span data-raw className="flex-1">
            {address}
          </span>
          <Button
            size="sm"
            variant="ghost"
            onClick={() =>
              void api.unblockSender(address).then(setList, (e) => toast.error(errorText(e)))
            }
          >
            Atblokuoti
          </Button>
        </li>
      ))}
    </ul>
  );
}
