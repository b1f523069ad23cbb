// Rašymas (writing aids and signatures) and Šablonai (templates).
import { Loader2, Plus, Star, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";

import { api, type Snippet } from "../../api";
import { Button, cn } from "../../core/components";
import { errorText } from "../../core/format";
import { toast } from "../../core/toast";
import { listedMailboxes } from "../accountLogic";
import { useSettings } from "../context";
import { PrefSwitch } from "../prefControls";
import { inputClass, SettingRow, SettingsGroup } from "../widgets";
import { SignatureEditor } from "./SignatureEditor";
import { gmailImportName, renameDefaults } from "./signatureHtml";
import { SnippetListEditor } from "./SnippetListEditor";

export function WritingSection() {
  return (
    <>
      <SettingsGroup title="Rašymo pagalba">
        <SettingRow label="Emoji iš ženklų">
          <PrefSwitch name="emojiAuto" />
        </SettingRow>
        <SettingRow label="Rašybos tikrinimas" hint="Tikrinama tavo kalbomis (Kalba ir formatai → Mano kalbos); klaidos pabraukiamos, dešinys pelės mygtukas – pasiūlymai">
          <PrefSwitch name="spellcheck" />
        </SettingRow>
      </SettingsGroup>
      <Signatures />
    </>
  );
}

// Each signed-in mailbox's default signature name: the active one from the working copy, the others from the core.
function useMailboxDefaults() {
  const { host, draft, change } = useSettings();
  const active = host.activeAccount ?? "main";
  const mailboxes = listedMailboxes(host.accounts ?? [], active).filter((a) => a.email !== "");
  const [others, setOthers] = useState<Record<string, string>>({});
  const ids = mailboxes.filter((a) => a.id !== active).map((a) => a.id).join(",");
  useEffect(() => {
    for (const id of ids.split(",").filter(Boolean)) api.accountSigDefault(id).then((n) => setOthers((m) => ({ ...m, [id]: n })), () => undefined);
  }, [ids]);
  const defaults: Record<string, string> = { ...others };
  if (mailboxes.some((a) => a.id === active)) defaults[active] = draft.sig_default;
  const write = (next: Record<string, string>, patch: Partial<typeof draft> = {}) => {
    for (const [id, name] of Object.entries(next)) {
      if (name === defaults[id]) continue;
      if (id === active) patch.sig_default = name;
      else {
        setOthers((m) => ({ ...m, [id]: name }));
        api.setAccountSigDefault(id, name).catch((e) => toast.error(errorText(e)));
      }
    }
    change(patch);
  };
  return { mailboxes, defaults, write };
}

function Signatures() {
  const { host, draft, change, gmailMessage, setGmailMessage } = useSettings();
  const list = draft.signatures;
  const [selected, setSelected] = useState(() => Math.max(0, list.findIndex((s) => s.name === draft.sig_default)));
  const [importing, setImporting] = useState(false);
  const { mailboxes, defaults, write } = useMailboxDefaults();
  const current = list[selected] as Snippet | undefined;
  const setList = (signatures: Snippet[], extra = {}) => change({ signatures, ...extra });

  const rename = (name: string) => {
    const old = current!.name;
    const signatures = list.map((s, i) => (i === selected ? { ...s, name } : s));
    write(renameDefaults(defaults, old, name), { signatures });
  };
  const remove = () => {
    const signatures = list.filter((_, i) => i !== selected);
    write(renameDefaults(defaults, current!.name, ""), { signatures });
    setSelected(Math.max(0, selected - 1));
  };
  const importGmail = async () => {
    setImporting(true);
    try {
      const html = await api.inlineSignatureImages(await api.importGmailSignature());
      const name = gmailImportName(host.settings.account_email, list.map((s) => s.name));
      setList([...list, { name, body: html }], draft.sig_default ? {} : { sig_default: name });
      setSelected(list.length);
      setGmailMessage("✓ Importuota");
    } catch (e) {
      setGmailMessage(errorText(e));
    } finally {
      setImporting(false);
    }
  };
  const holders = current ? mailboxes.filter((a) => current.name !== "" && defaults[a.id] === current.name) : [];

  return (
    <SettingsGroup title="Parašai">
      <div className="flex gap-4 p-4">
        <div className="w-[180px] shrink-0 space-y-1">
          {list.map((s, i) => (
            <button
              key={i}
              type="button"
              data-signature-item={i}
              onClick={() => setSelected(i)}
              className={cn("flex w-full items-center gap-1 rounded-md px-2 py-1 text-left text-sm hover:bg-accent", i === selected && "bg-accent font-medium")}
            >
              <span className="truncate" data-raw={s.name !== "" || undefined}>{s.name || "Be pavadinimo"}</span>
              {s.name !== "" && Object.values(defaults).includes(s.name) && <Star className="size-3 shrink-0 fill-current" />}
            </button>
          ))}
          <Button
            size="sm"
            variant="outline"
            className="w-full"
            onClick={() => {
              setList([...list, { name: `Parašas ${list.length + 1}`, body: "" }]);
              setSelected(list.length);
            }}
          >
            <Plus />
            Naujas parašas
          </Button>
          <Button size="sm" variant="outline" className="w-full" disabled={importing} onClick={() => void importGmail()}>
            {importing && <Loader2 className="animate-spin" />}
            Iš Gmail
          </Button>
          {gmailMessage && <p className="text-xs text-muted-foreground" data-gmail-message>{gmailMessage}</p>}
        </div>
        <div className="min-w-0 flex-1 space-y-2">
          {current ? (
            <>
              <div className="flex items-center gap-2">
                <input data-signature-name value={current.name} placeholder="Pavadinimas" onChange={(e) => rename(e.currentTarget.value)} className={cn(inputClass, "w-48")} />
                <span className="flex-1 text-xs text-muted-foreground">
                  {holders.length > 0 ? (
                    <>
                      {"Numatytasis"}
                      {": "}
                      <span data-raw>{holders.map((a) => a.email).join(", ")}</span>
                    </>
                  ) : (
                    "Numatytąjį parašą pasirink Paskyra → dėžutė"
                  )}
                </span>
                <Button size="icon-sm" variant="ghost" aria-label="Ištrinti parašą" title="Ištrinti parašą" onClick={remove}>
                  <Trash2 />
                </Button>
              </div>
              <SignatureEditor key={selected} value={current.body} onChange={(body) => setList(list.map((s, i) => (i === selected ? { ...s, body } : s)))} />
              <p className="text-xs text-muted-foreground">Turi parašą Outlook'e? Nukopijuok jį iš bet kurio laiško (⌘C) ir įklijuok čia (⌘V). Paspaudus paveikslėlį – galima keisti jo dydį.</p>
            </>
          ) : (
            <div className="rounded-md border border-dashed border-border p-6 text-center text-sm text-muted-foreground">Parašų dar nėra – sukurk naują arba importuok iš Gmail</div>
          )}
        </div>
      </div>
    </SettingsGroup>
  );
}

export function SnippetsSection() {
  const { draft, change } = useSettings();
  return (
    <SettingsGroup title="Šablonai">
      <div className="p-4">
        <SnippetListEditor
          items={draft.templates}
          onChange={(templates) => change({ templates })}
          namePlaceholder="Pavadinimas, pvz. „Sąskaitos priminimas“"
          bodyPlaceholder="Šablono tekstas"
          addLabel="Pridėti šabloną"
        />
      </div>
    </SettingsGroup>
  );
}
