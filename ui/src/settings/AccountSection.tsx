// Paskyra: the mailboxes, the OAuth clients, the local copy and deleting everything.
import { Check, ChevronRight, GripVertical, Loader2, Plus } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { accountColor, accountKindLabel, accountPalette } from "../api/accounts";
import { api, type AccountView, type CalendarStatus } from "../api";
import { Button, cn, Switch, Tip } from "../core/components";
import { errorText, formatFileSize, formatNumber } from "../core/format";
import { senderNamePlaceholder, translateFilled } from "../core/i18n";
import { clearStorage } from "../core/prefs";
import { toast } from "../core/toast";
import { moveItem, useDragReorder } from "../core/useDragReorder";
import { calendarHint, createArming, enableLink, listedMailboxes, removable, restoreStorage, snapshotStorage } from "./accountLogic";
import { useSettings } from "./context";
import { inputClass, SavedBadge, SelectBox, SettingField, SettingRow, SettingsGroup } from "./widgets";

export function AccountSection() {
  return (
    <>
      <Mailboxes />
      <OAuthClients />
      <Cache />
      <SettingsGroup title="Duomenys">
        <DeleteAllDataRow />
      </SettingsGroup>
    </>
  );
}

function Mailboxes() {
  const { host, draft } = useSettings();
  const active = host.activeAccount ?? "main";
  const listed = listedMailboxes(host.accounts ?? [], active);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [armed, setArmed] = useState<string | null>(null);
  const arming = useMemo(() => createArming(4000, setArmed), []);
  useEffect(() => () => arming.reset(), [arming]);
  const [defaults, setDefaults] = useState<Record<string, string>>({});
  const [names, setNames] = useState<Record<string, string>>({});

  const others = listed.filter((a) => a.id !== active && a.email !== "").map((a) => a.id).join(",");
  useEffect(() => {
    for (const id of others.split(",").filter(Boolean))
      api.accountSigDefault(id).then(
        (name) => setDefaults((m) => ({ ...m, [id]: name })),
        () => setDefaults((m) => ({ ...m, [id]: "" })),
      );
  }, [others, active]);

  const { drag, onPointerDown } = useDragReorder((_, id, target) => {
    const order = moveItem(listed, id, target, (a) => a.id).map((a) => a.id);
    host.onReorderAccounts?.(order);
  }, listed.length > 1);

  const signedIn = listed.filter((a) => a.email !== "").length;
  return (
    <SettingsGroup title="Pašto dėžutės" description="Paspausk dėžutę – jos siuntėjo vardas, numatytasis parašas ir Google Calendar">
      {listed.map((a) => {
        const open = expanded === a.id;
        const name = names[a.id] ?? a.name;
        return (
          <div
            key={a.id}
            data-drag-kind="mailbox"
            data-drag-id={a.id}
            data-mailbox={a.id}
            className={cn(drag?.id === a.id && "opacity-50", drag?.target === a.id && drag.id !== a.id && "border-t-2 border-t-primary")}
          >
            <div className="flex items-center gap-2 px-4 py-3" data-setting-row>
              {listed.length > 1 && (
                <Tip label="Tempk, kad pakeistum eilę">
                  <span className="cursor-grab text-muted-foreground" onPointerDown={onPointerDown("mailbox", a.id)} data-grip>
                    <GripVertical className="size-4" />
                  </span>
                </Tip>
              )}
              <div className="min-w-0 flex-1">
                <button type="button" disabled={a.email === ""} onClick={() => setExpanded(open ? null : a.id)} className="flex items-center gap-1 text-sm" data-mailbox-toggle>
                  {a.email !== "" && <ChevronRight className={cn("size-4 transition-transform", open && "rotate-90")} />}
                  {a.email !== "" ? <span data-raw>{a.email}</span> : "Neprisijungta"}
                  {a.id === active && <span className="ml-1 rounded bg-muted px-1.5 text-[10px]">aktyvi</span>}
                </button>
                <div className="text-xs text-muted-foreground">
                  {accountKindLabel(a)}
                  {(name || host.settings.user_name) && <span data-raw>{` · ${name || host.settings.user_name}`}</span>}
                </div>
              </div>
              {a.id !== active && a.email !== "" && (
                <Button size="sm" variant="outline" onClick={() => host.onSwitchAccount?.(a.id)}>
                  Perjungti
                </Button>
              )}
              {a.id === active && a.kind === "gmail" && host.settings.account_email === "" && (
                <Button size="sm" onClick={host.onLogin}>
                  Prisijungti
                </Button>
              )}
              {removable(a) && (
                <Button
                  size="sm"
                  variant={armed === a.id ? "destructive" : "ghost"}
                  data-remove-mailbox
                  onClick={() => {
                    if (arming.click(a.id)) void host.onRemoveAccount?.(a.id);
                  }}
                >
                  {armed === a.id ? "Tikrai pašalinti?" : "Pašalinti"}
                </Button>
              )}
            </div>
            {open && (
              <MailboxPanel
                account={{ ...a, name }}
                isActive={a.id === active}
                multi={signedIn > 1}
                sigDefault={a.id === active ? draft.sig_default : (defaults[a.id] ?? "")}
                onSigDefault={(v) => setDefaults((m) => ({ ...m, [a.id]: v }))}
                onNamed={(v) => setNames((m) => ({ ...m, [a.id]: v }))}
              />
            )}
          </div>
        );
      })}
      <div className="px-4 py-3">
        <Button size="sm" variant="outline" onClick={host.onAddAccount}>
          <Plus />
          Pridėti dėžutę
        </Button>
      </div>
    </SettingsGroup>
  );
}

function MailboxPanel({
  account: a,
  isActive,
  multi,
  sigDefault,
  onSigDefault,
  onNamed,
}: {
  account: AccountView;
  isActive: boolean;
  multi: boolean;
  sigDefault: string;
  onSigDefault: (name: string) => void;
  onNamed: (name: string) => void;
}) {
  const { host, draft, change } = useSettings();
  const preset = a.name || host.settings.user_name;
  const [name, setName] = useState(preset);
  const [nameSaved, setNameSaved] = useState(false);
  const auto = accountColor(a.id);
  const color = a.color || auto;
  const own = a.color !== "" && !accountPalette.includes(a.color);
  const named = draft.signatures.filter((s) => s.name.trim() !== "");

  const leaveName = () => {
    const text = name.trim();
    if (text === preset.trim()) return;
    api.setAccountName(a.id, text).then(
      () => {
        onNamed(text);
        setNameSaved(true);
        window.setTimeout(() => setNameSaved(false), 1500);
      },
      () => undefined,
    );
  };
  const pickSig = (v: string) => {
    if (isActive) change({ sig_default: v });
    else {
      onSigDefault(v);
      api.setAccountSigDefault(a.id, v).catch((e) => toast.error(errorText(e)));
    }
  };

  return (
    <div className="space-y-0 border-t border-border bg-muted/30" data-mailbox-panel={a.id}>
      {multi && (
        <SettingRow label="Rodyti bendroje dėžutėje" hint="Šios dėžutės laiškai matomi rodinyje „Visos dėžutės“ kartu su kitų dėžučių laiškais">
          <Switch data-unified checked={a.unified !== false} onCheckedChange={(on) => host.onAccountUnified?.(a.id, on)} />
        </SettingRow>
      )}
      {multi && a.unified !== false && (
        <SettingRow label="Spalva" hint="Taškas prie šios dėžutės laiškų bendrame rodinyje ir žiedas dėžučių meniu">
          {accountPalette.map((c) => (
            <button
              key={c}
              type="button"
              data-swatch={c}
              title={c === auto ? "Automatinė" : undefined}
              onClick={() => host.onAccountColor?.(a.id, c === auto ? "" : c)}
              className="flex size-5 items-center justify-center rounded-full"
              style={{ background: c }}
            >
              {color === c && <Check className="size-3 text-white" />}
            </button>
          ))}
          <label title="Sava spalva" className="relative flex size-5 cursor-pointer items-center justify-center rounded-full border border-dashed border-border text-xs" style={own ? { background: a.color } : undefined}>
            {own ? <Check className="size-3 text-white" /> : "+"}
            <input type="color" className="absolute inset-0 opacity-0" value={own ? a.color : auto} onChange={(e) => host.onAccountColor?.(a.id, e.currentTarget.value)} />
          </label>
        </SettingRow>
      )}
      <SettingRow label="Siuntėjo vardas" hint="Kaip gavėjai mato tavo vardą">
        <input data-sender-name value={name} placeholder={senderNamePlaceholder} onChange={(e) => setName(e.currentTarget.value)} onBlur={leaveName} className={cn(inputClass, "w-56")} />
        {nameSaved && <Check className="size-4 text-emerald-600" />}
      </SettingRow>
      <SettingRow label="Numatytasis parašas" hint={draft.signatures.length === 0 ? "Parašus sukursi skiltyje „Rašymas“" : undefined}>
        <SelectBox data-sig-default value={sigDefault} onPick={pickSig} choices={[{ value: "", label: "Be parašo" }, ...named.map((s) => ({ value: s.name, label: s.name }))]} />
      </SettingRow>
      {a.kind === "gmail" && <CalendarRow id={a.id} />}
    </div>
  );
}

function CalendarRow({ id }: { id: string }) {
  const [status, setStatus] = useState<CalendarStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const ask = () => {
    setStatus(null);
    api.calendarStatus(id).then(setStatus, () => undefined);
  };
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(ask, [id]);
  const connect = async () => {
    setBusy(true);
    try {
      const email = await api.calendarLogin(id);
      toast.success(`Kalendorius prijungtas: ${email}`);
    } catch (e) {
      toast.error("Nepavyko", { description: errorText(e) });
    } finally {
      setBusy(false);
      ask();
    }
  };
  const link = status?.state === "api" ? enableLink(status.message) : null;
  return (
    <SettingRow label="Google Calendar" hint={<span data-calendar-hint>{calendarHint(status)}</span>}>
      {status?.state === "api" ? (
        <>
          {link && (
            <Button size="sm" onClick={() => void api.openLink(link)}>
              Įjungti
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={ask}>
            Tikrinti
          </Button>
        </>
      ) : status?.state === "no_account" ? null : (
        <Button size="sm" variant={status?.state === "ok" ? "secondary" : "default"} disabled={busy} onClick={() => void connect()}>
          {busy && <Loader2 className="animate-spin" />}
          {status?.state === "ok" ? "Prijungti iš naujo" : "Leisti prieigą"}
        </Button>
      )}
    </SettingRow>
  );
}

function OAuthClients() {
  const { host, draft, change, quiet, save } = useSettings();
  const s = host.settings;
  return (
    <>
      {!s.builtin_google && (
        <SettingsGroup title="Google OAuth klientas">
          <SettingField label="Client ID">
            <input data-google-client-id value={draft.google_client_id} placeholder="….apps.googleusercontent.com" onChange={(e) => change({ google_client_id: e.currentTarget.value })} className={inputClass} />
          </SettingField>
          <SettingField
            label={
              <>
                Client Secret
                {s.has_google_secret && <SavedBadge />}
              </>
            }
          >
            <input
              type="password"
              data-google-client-secret
              value={draft.google_client_secret}
              placeholder={s.has_google_secret ? "palik tuščią, jei nekeiti" : "GOCSPX-…"}
              onChange={(e) => quiet({ google_client_secret: e.currentTarget.value })}
              onBlur={() => draft.google_client_secret !== "" && void save()}
              className={inputClass}
            />
          </SettingField>
        </SettingsGroup>
      )}
      {!s.builtin_ms && (
        <SettingsGroup title="Microsoft OAuth klientas">
          <SettingField label="Client ID" hint="Application (client) ID iš Microsoft Entra programos registracijos">
            <input data-ms-client-id value={draft.ms_client_id} placeholder="00000000-0000-0000-0000-000000000000" onChange={(e) => change({ ms_client_id: e.currentTarget.value })} className={inputClass} />
          </SettingField>
        </SettingsGroup>
      )}
    </>
  );
}

function Cache() {
  const { storage, reloadStorage, saved } = useSettings();
  const [result, setResult] = useState("");
  const total = storage?.accounts.reduce((n, a) => n + a.messages, 0);
  const clear = async () => {
    try {
      await api.clearCache();
      setResult("✓ Išvalyta – laiškai atsisiųs per kelias sekundes");
      await saved();
      reloadStorage();
    } catch (e) {
      setResult(`✗ ${errorText(e)}`);
    }
  };
  return (
    <SettingsGroup title="Talpykla">
      <SettingRow label="Užima vietos" hint={total === undefined ? "Skaičiuojama…" : <span data-raw>{translateFilled("{0} laiškų", formatNumber(total))}</span>}>
        <span className="text-sm" data-raw>{storage ? formatFileSize(storage.data_bytes) : "…"}</span>
      </SettingRow>
      {storage &&
        storage.accounts.length > 1 &&
        storage.accounts.map((a) => (
          <SettingRow key={a.email || "main"} className="pl-8" label={a.name || a.email ? <span data-raw>{a.name || a.email}</span> : "Pagrindinė dėžutė"} hint={<span data-raw>{translateFilled("{0} laiškų", formatNumber(a.messages))}</span>}>
            <span className="text-sm" data-raw>{formatFileSize(a.bytes)}</span>
          </SettingRow>
        ))}
      <SettingRow label="Atsisiųsti viską iš naujo" hint={result || "Ištrina lokalias kopijas (ne Gmail laiškus!) ir sinchronizuoja iš naujo"}>
        <Button size="sm" variant="outline" onClick={() => void clear()}>
          Išvalyti talpyklą
        </Button>
      </SettingRow>
    </SettingsGroup>
  );
}

export function DeleteAllDataRow() {
  const [armed, setArmed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const arming = useRef(createArming(6000, setArmed));
  useEffect(() => () => arming.current.reset(), []);
  const run = async () => {
    setBusy(true);
    // Cleared first, as asked; put back if the core could not delete, so drafts survive a failure.
    const snapshot = snapshotStorage(window.localStorage);
    clearStorage();
    try {
      await api.deleteAllData();
    } catch (e) {
      // No answer at all: the core restarts itself, which is the success.
      if (e instanceof TypeError) return;
      restoreStorage(window.localStorage, snapshot);
      setBusy(false);
      toast.error(errorText(e));
    }
  };
  return (
    <SettingRow
      label="Ištrinti visus mano duomenis"
      hint="Atšaukia Brindlet prieigą prie tavo Google paskyros ir ištrina iš šio kompiuterio visus laiškus, santraukas, prisijungimus, API raktus ir nustatymus. Laiškai Gmail'e lieka nepaliesti."
    >
      <Button
        size="sm"
        variant="destructive"
        data-delete-all
        disabled={busy}
        onClick={() => {
          if (arming.current.click("all")) void run();
        }}
      >
        {busy && <Loader2 className="animate-spin" />}
        {armed ? "Tikrai ištrinti viską?" : "Ištrinti"}
      </Button>
    </SettingRow>
  );
}
