// The language and format pickers, shared with the first-run guide.
import { Check } from "lucide-react";

import { Button, cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../core/components";
import { previewDate, previewTime, systemClock } from "../core/format";
import { languageNames, localeTag, saveUiLanguage, uiLang, uiLanguages, type UiLang } from "../core/i18n";
import { usePrefs, writeStorage, type DateFormat, type TimeFormat } from "../core/prefs";
import { languageDisplayName, languageList, userLanguages, useMyLanguages } from "../lang";
import { FlagIcon } from "./FlagIcon";
import { dateChoices, toggleMyLanguage } from "./generalLogic";
import { reopenSectionKey } from "../mailbox/store";
import { inputClass } from "./widgets";

export async function chooseUiLanguage(code: UiLang, reopenSection?: string): Promise<void> {
  await saveUiLanguage(code);
  if (reopenSection) writeStorage(reopenSectionKey, reopenSection);
  window.location.reload();
}

export function UiLanguagePicker({ width = "w-44", reopenSection }: { width?: string; reopenSection?: string }) {
  return (
    <div className="flex items-center gap-2">
      <FlagIcon code={uiLang} />
      <select data-raw data-ui-language value={uiLang} onChange={(e) => void chooseUiLanguage(e.currentTarget.value as UiLang, reopenSection)} className={cn(inputClass, width)}>
        {uiLanguages.map((code) => (
          <option key={code} value={code}>
            {languageNames[code]}
          </option>
        ))}
      </select>
    </div>
  );
}

const shownName = (code: string) => {
  const name = languageDisplayName(code, localeTag);
  return name.charAt(0).toLocaleUpperCase(localeTag) + name.slice(1);
};

export function MyLanguagesPicker({ width = "w-44" }: { width?: string }) {
  const { prefs, setPref } = usePrefs();
  const learned = useMyLanguages();
  const mine = userLanguages(learned, uiLang, prefs.myLangsAdd ?? [], prefs.myLangsRemove ?? []);
  const label = mine.length === 0 ? "—" : mine.length === 1 ? shownName(mine[0]) : `${shownName(mine[0])} +${mine.length - 1}`;
  const all = [...languageList].sort((a, b) => shownName(a).localeCompare(shownName(b), localeTag));
  const toggle = (code: string) => {
    const next = toggleMyLanguage(code, mine.includes(code), prefs.myLangsAdd ?? [], prefs.myLangsRemove ?? []);
    setPref("myLangsAdd", next.myLangsAdd);
    setPref("myLangsRemove", next.myLangsRemove);
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm" className={cn("justify-start", width)} data-raw data-my-languages>
          <span className="flex -space-x-1">
            {mine.slice(0, 3).map((c) => (
              <FlagIcon key={c} code={c} />
            ))}
          </span>
          {label}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="max-h-80 overflow-y-auto" data-raw>
        {all.map((code) => (
          <DropdownMenuItem
            key={code}
            data-language={code}
            onSelect={(e) => {
              e.preventDefault();
              toggle(code);
            }}
          >
            <FlagIcon code={code} />
            <span className="flex-1">{shownName(code)}</span>
            {mine.includes(code) && <Check className="size-4" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TimeFormatPicker({ width = "w-44" }: { width?: string }) {
  const { prefs, setPref } = usePrefs();
  const value = !prefs.timeFormat || prefs.timeFormat === "auto" ? systemClock() : prefs.timeFormat;
  return (
    <select data-raw data-time-format value={value} onChange={(e) => setPref("timeFormat", e.currentTarget.value as TimeFormat)} className={cn(inputClass, width)}>
      {(["24", "12"] as TimeFormat[]).map((f) => (
        <option key={f} value={f}>
          {previewTime(f)}
        </option>
      ))}
    </select>
  );
}

export function DateFormatPicker({ width = "w-44" }: { width?: string }) {
  const { prefs, setPref } = usePrefs();
  const { options, value } = dateChoices(previewDate, prefs.dateFormat ?? "auto");
  return (
    <select data-raw data-date-format value={value} onChange={(e) => setPref("dateFormat", e.currentTarget.value as DateFormat)} className={cn(inputClass, width)}>
      {options.map((f) => (
        <option key={f} value={f}>
          {previewDate(f)}
        </option>
      ))}
    </select>
  );
}
