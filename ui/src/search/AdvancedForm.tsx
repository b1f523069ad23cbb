// The advanced-search form: built afresh from the chips each time it opens.
import { useState, type ReactNode } from "react";

import { Button, Checkbox, Tip } from "../core/components";
import { translate } from "../core/i18n";
import { DatePicker } from "../pickers";
import { chipsFromForm, emptyForm, formFromChips, periods, type SearchForm, type Where } from "./searchQuery";

const todayText = (d = new Date()) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

const field = "w-full rounded-md border border-slate-200 bg-white px-2 py-1 text-sm dark:border-slate-700 dark:bg-slate-800";

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="grid grid-cols-[7rem_1fr] items-center gap-2 text-sm">
      <span className="text-muted-foreground">{label}</span>
      <div className="flex min-w-0 items-center gap-1">{children}</div>
    </label>
  );
}

export function AdvancedForm({
  chips,
  words,
  everywhere,
  canLimit,
  title,
  onApply,
}: {
  chips: string[];
  words: string;
  everywhere: boolean;
  canLimit: boolean;
  title: string;
  onApply: (words: string, chips: string[], everywhere: boolean) => void;
}) {
  const [form, setForm] = useState<SearchForm>(() => formFromChips(chips, words, everywhere, canLimit));
  const patch = (p: Partial<SearchForm>) => setForm((f) => ({ ...f, ...p }));
  const apply = () => {
    const built = chipsFromForm(form);
    onApply(form.words, built.chips, built.everywhere);
  };
  const text = (key: "from" | "to" | "subject" | "words" | "without", label: string, first = false) => (
    <Row label={label}>
      <input className={field} autoFocus={first} value={form[key]} onChange={(e) => patch({ [key]: e.currentTarget.value })} data-form-field={key} />
    </Row>
  );
  return (
    <form
      className="space-y-2"
      data-search-form
      onSubmit={(e) => {
        e.preventDefault();
        apply();
      }}
    >
      {text("from", "Nuo", true)}
      {text("to", "Kam")}
      {text("subject", "Tema")}
      {text("words", "Yra žodžiai")}
      {text("without", "Nėra žodžių")}
      <Row label="Dydis">
        <select className={field} value={form.sizeOp} onChange={(e) => patch({ sizeOp: e.currentTarget.value as SearchForm["sizeOp"] })}>
          <option value="larger">didesnis nei</option>
          <option value="smaller">mažesnis nei</option>
        </select>
        <input className={field} inputMode="decimal" value={form.size} onChange={(e) => patch({ size: e.currentTarget.value.replace(/[^\d.,]/g, "") })} data-form-field="size" />
        <select className={field} value={form.unit} onChange={(e) => patch({ unit: e.currentTarget.value as SearchForm["unit"] })}>
          <option value="M">MB</option>
          <option value="K">KB</option>
        </select>
      </Row>
      <Row label="Data per">
        <select className={field} value={form.period} onChange={(e) => patch({ period: e.currentTarget.value })} data-form-field="period">
          {periods.map((p) => (
            <option key={p.key} value={p.key}>
              {p.name}
            </option>
          ))}
        </select>
        <Tip label="Nuo kurios datos skaičiuoti (tuščia – nuo šiandien)">
          <span className="shrink-0" style={{ opacity: form.period === "" ? 0.5 : 1 }} data-form-field="date" data-value={form.date}>
            <DatePicker value={form.date || todayText()} onChange={(date) => patch({ date: date === todayText() ? "" : date })} />
          </span>
        </Tip>
      </Row>
      <Row label="Ieškoti">
        <select className={field} value={form.where} onChange={(e) => patch({ where: e.currentTarget.value as Where })} data-form-field="where">
          {canLimit && <option value="here">{`${translate("Šiame aplanke")}: ${title}`}</option>}
          <option value="all">Visame pašte</option>
          <option value="in:inbox">Gautieji</option>
          <option value="in:sent">Išsiųsti</option>
          <option value="in:trash">Šiukšlinė</option>
        </select>
      </Row>
      <div className="flex flex-wrap gap-3 pt-1 text-sm">
        {(
          [
            ["attachment", "Su priedais"],
            ["unread", "Neperskaityti"],
            ["starred", "Pažymėti vėliavėle"],
          ] as const
        ).map(([key, label]) => (
          <label key={key} className="flex items-center gap-1.5">
            <Checkbox checked={form[key]} onCheckedChange={(v) => patch({ [key]: v === true })} />
            {label}
          </label>
        ))}
      </div>
      <div className="flex justify-end gap-2 pt-1">
        <Button type="button" size="sm" variant="ghost" onClick={() => setForm(emptyForm())}>
          Išvalyti
        </Button>
        <Button type="submit" size="sm">
          Ieškoti
        </Button>
      </div>
    </form>
  );
}
