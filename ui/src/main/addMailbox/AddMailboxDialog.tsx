// Adds a Gmail or Microsoft mailbox through the browser, or an IMAP mailbox with guessed servers.
import { ChevronDown, Loader2, Mail, Server } from "lucide-react";
import { useState } from "react";

import { api } from "../../api";
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, PasswordInput } from "../../core/components";
import { errorText } from "../../core/format";
import { mailboxEmailPlaceholder, senderNamePlaceholder, serverPlaceholder } from "../../core/i18n";
import { emptyForm, formComplete, imapInput, mergeGuess, microsoftConsumer, validMsAddress, type ImapForm } from "./form";

type Step = "pick" | "ms" | "imap";

const descriptions: Record<Step, string> = {
  pick: "Pasirinkite, kokia tai dėžutė.",
  ms: "Įrašyk dėžutės adresą – toliau prisijungsi Microsoft puslapyje naršyklėje.",
  imap: "Prisijungimo duomenys saugomi tik šiame kompiuteryje.",
};

const field = "w-full rounded-md border border-input bg-background px-3 py-1.5 text-sm";

export function AddMailboxDialog({ open, onClose, onAdded }: { open: boolean; onClose: () => void; onAdded?: (email: string) => void }) {
  const [step, setStep] = useState<Step>("pick");
  const [msEmail, setMsEmail] = useState("");
  const [form, setForm] = useState<ImapForm>(emptyForm);
  const [busy, setBusy] = useState(false);
  const [provider, setProvider] = useState<"gmail" | "microsoft" | null>(null);
  const [servers, setServers] = useState(false);
  const [error, setError] = useState("");

  const reset = () => {
    setStep("pick");
    setMsEmail("");
    setForm(emptyForm());
    setServers(false);
    setBusy(false);
    setProvider(null);
    setError("");
  };
  const close = () => {
    if (busy) return;
    reset();
    onClose();
  };
  const added = (email: string) => {
    reset();
    onAdded?.(email);
    onClose();
  };
  const signIn = async (which: "gmail" | "microsoft") => {
    setBusy(true);
    setProvider(which);
    setError("");
    try {
      added(which === "gmail" ? await api.addGmailAccount() : await api.addMicrosoftAccount(msEmail.trim()));
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
      setProvider(null);
    }
  };
  const addImap = async () => {
    setBusy(true);
    setError("");
    try {
      added(await api.addImapAccount(imapInput(form)));
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  const guess = async () => {
    if (!form.email.includes("@")) return;
    try {
      const g = await api.guessImap(form.email.trim());
      setForm((f) => mergeGuess(f, g));
      if (!g.known) setServers(true);
    } catch {
      // A failed guess changes nothing.
    }
  };
  const set = (patch: Partial<ImapForm>) => setForm((f) => ({ ...f, ...patch }));

  return (
    <Dialog open={open} onOpenChange={(o) => !o && close()}>
      <DialogContent data-add-mailbox onEscapeKeyDown={(e) => busy && e.preventDefault()} onPointerDownOutside={(e) => busy && e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Pridėti pašto dėžutę</DialogTitle>
          <DialogDescription>{descriptions[step]}</DialogDescription>
        </DialogHeader>
        {step === "pick" && (
          <div className="grid gap-2">
            <PickButton disabled={busy} onClick={() => void signIn("gmail")} icon={provider === "gmail" ? <Loader2 className="size-5 animate-spin" /> : <Mail className="size-5" />} title="Gmail / Google Workspace" text={provider === "gmail" ? "Prisijunkite atsidariusioje naršyklėje…" : "Prisijungimas per Google – pilnas palaikymas"} />
            <PickButton
              disabled={busy}
              onClick={() => {
                setError("");
                setStep("ms");
              }}
              icon={<Mail className="size-5 text-sky-600" />}
              title="Outlook / Microsoft 365"
              text="Prisijungimas per Microsoft – Outlook.com, Hotmail, darbo paskyros"
            />
            <PickButton disabled={busy} onClick={() => setStep("imap")} icon={<Server className="size-5" />} title="Kitas paštas (IMAP)" text="Hostingo, iCloud, Yahoo ir kt." />
          </div>
        )}
        {step === "ms" && (
          <div className="space-y-2">
            <label className="block text-sm">El. paštas</label>
            <input
              autoFocus
              type="email"
              data-ms-email
              disabled={busy}
              value={msEmail}
              placeholder={mailboxEmailPlaceholder}
              onChange={(e) => setMsEmail(e.currentTarget.value)}
              onKeyDown={(e) => e.key === "Enter" && validMsAddress(msEmail) && !busy && void signIn("microsoft")}
              className={field}
            />
            <p className="text-xs text-muted-foreground">{busy ? "Prisijunkite atsidariusioje naršyklėje…" : "Slaptažodį vesi Microsoft puslapyje – Brindlet jo nemato."}</p>
            <div className="flex justify-end gap-2">
              <Button variant="ghost" disabled={busy} onClick={() => setStep("pick")}>
                Atgal
              </Button>
              <Button disabled={busy || !validMsAddress(msEmail)} onClick={() => void signIn("microsoft")}>
                {busy && <Loader2 className="animate-spin" />}
                Toliau
              </Button>
            </div>
          </div>
        )}
        {step === "imap" && (
          <div className="space-y-2" data-imap-form>
            <label className="block text-sm">El. paštas</label>
            <input autoFocus data-imap="email" value={form.email} placeholder={mailboxEmailPlaceholder} onChange={(e) => set({ email: e.currentTarget.value })} onBlur={() => void guess()} className={field} />
            {microsoftConsumer(form.email) && <p className="text-xs text-amber-600" data-ms-warning>Outlook.com, Hotmail ir Live paštui slaptažodis nebeveikia – grįžk atgal ir pasirink „Outlook / Microsoft 365“.</p>}
            <label className="block text-sm">Slaptažodis</label>
            <PasswordInput data-imap="password" value={form.password} onChange={(password) => set({ password })} />
            <p className="text-xs text-muted-foreground">Jei įjungtas dviejų žingsnių patvirtinimas – naudokite „programos slaptažodį“ (app password).</p>
            <label className="block text-sm">Vardas siuntėjo lauke (nebūtina)</label>
            <input data-imap="name" value={form.name} placeholder={senderNamePlaceholder} onChange={(e) => set({ name: e.currentTarget.value })} className={field} />
            <button type="button" data-server-toggle aria-expanded={servers} className="flex items-center gap-1 text-sm" onClick={() => setServers(!servers)}>
              <ChevronDown className={cn("size-4 transition-transform", !servers && "-rotate-90")} />
              Serverio nustatymai
            </button>
            {servers && (
              <div className="grid grid-cols-[1fr_6rem] gap-2" data-server-settings>
                <label className="text-xs">IMAP serveris</label>
                <label className="text-xs">Prievadas</label>
                <input data-imap="imap_host" value={form.imap_host} placeholder={serverPlaceholder} onChange={(e) => set({ imap_host: e.currentTarget.value })} className={field} />
                <input data-imap="imap_port" value={form.imap_port} onChange={(e) => set({ imap_port: e.currentTarget.value })} className={field} />
                <label className="text-xs">SMTP serveris</label>
                <label className="text-xs">Prievadas</label>
                <input data-imap="smtp_host" value={form.smtp_host} placeholder={serverPlaceholder} onChange={(e) => set({ smtp_host: e.currentTarget.value })} className={field} />
                <input data-imap="smtp_port" value={form.smtp_port} onChange={(e) => set({ smtp_port: e.currentTarget.value })} className={field} />
                <label className="col-span-2 text-xs">Vartotojo vardas (jei kitoks nei el. paštas)</label>
                <input data-imap="username" value={form.username} placeholder={form.email} onChange={(e) => set({ username: e.currentTarget.value })} className={cn(field, "col-span-2")} />
                <p className="col-span-2 text-xs text-muted-foreground">IMAP 993 ir SMTP 465 – SSL; 143 ir 587 – STARTTLS.</p>
              </div>
            )}
            <div className="flex justify-end gap-2">
              <Button variant="ghost" disabled={busy} onClick={() => setStep("pick")}>
                Atgal
              </Button>
              <Button data-imap-add disabled={busy || !formComplete(form)} onClick={() => void addImap()}>
                {busy && <Loader2 className="animate-spin" />}
                {busy ? "Tikrinamas prisijungimas…" : "Pridėti"}
              </Button>
            </div>
          </div>
        )}
        {error && <p className="text-sm text-red-600" data-add-error>{error}</p>}
      </DialogContent>
    </Dialog>
  );
}

function PickButton({ icon, title, text, onClick, disabled }: { icon: React.ReactNode; title: string; text: string; onClick: () => void; disabled: boolean }) {
  return (
    <button type="button" disabled={disabled} onClick={onClick} className="flex items-center gap-3 rounded-lg border border-border p-3 text-left hover:bg-accent disabled:opacity-50">
      {icon}
      <div>
        <div className="text-sm font-medium">{title}</div>
        <div className="text-xs text-muted-foreground">{text}</div>
      </div>
    </button>
  );
}
