// Which component draws which section, and the section icons.
import { Bell, Bot, CalendarDays, ChartColumn, Globe, Info, Keyboard, type LucideIcon, Mail, Palette, PenLine, Settings, Shield, SlidersHorizontal, TextQuote } from "lucide-react";

import { formatFileSize } from "../core/format";
import { Button } from "../core/components";
import { AccountSection } from "./AccountSection";
import { AiSection } from "./ai/AiSection";
import { useSettings } from "./context";
import { AppearanceSection, GeneralSection, LanguageSection, PrivacySection } from "./GeneralSections";
import type { SettingsSectionId } from "./indexData";
import { CalendarSection, NotificationSettings } from "./NotificationSettings";
import { ShortcutsEditor } from "./ShortcutsEditor";
import { SnippetsSection, WritingSection } from "./signatures/WritingSection";
import { SortingSection } from "./SortingSection";
import { AiUsageReport } from "./UsageReport";
import { SettingRow, SettingsGroup } from "./widgets";

export const sectionIcons: Record<SettingsSectionId, LucideIcon> = {
  account: Mail,
  general: Settings,
  language: Globe,
  privacy: Shield,
  notifications: Bell,
  calendar: CalendarDays,
  appearance: Palette,
  sorting: SlidersHorizontal,
  writing: PenLine,
  snippets: TextQuote,
  ai: Bot,
  usage: ChartColumn,
  shortcuts: Keyboard,
  about: Info,
};

export function SectionBody({ id }: { id: SettingsSectionId }) {
  switch (id) {
    case "account":
      return <AccountSection />;
    case "general":
      return <GeneralSection />;
    case "language":
      return <LanguageSection />;
    case "privacy":
      return <PrivacySection />;
    case "notifications":
      return <NotificationSettings />;
    case "calendar":
      return <CalendarSection />;
    case "appearance":
      return <AppearanceSection />;
    case "sorting":
      return <SortingSection />;
    case "writing":
      return <WritingSection />;
    case "snippets":
      return <SnippetsSection />;
    case "ai":
      return <AiSection />;
    case "usage":
      return <AiUsageReport />;
    case "shortcuts":
      return <ShortcutsEditor />;
    case "about":
      return <AboutSection />;
  }
}

function AboutSection() {
  const { host, storage, dataDir } = useSettings();
  const update = host.update;
  const size = storage?.app_bytes ? ` · ${formatFileSize(storage.app_bytes)}` : "";
  return (
    <SettingsGroup title="Brindlet">
      <SettingRow label="Versija" hint={update?.available ? <>Yra nauja versija <span data-raw>{update.available}</span></> : "Naujausia versija"}>
        {update?.available ? (
          <Button size="sm" onClick={host.onRunUpdate}>
            Atnaujinti
          </Button>
        ) : (
          <span className="text-sm" data-raw>{`v${update?.current ?? ""}${size}`}</span>
        )}
      </SettingRow>
      {storage?.secrets === "keychain" ? (
        <SettingRow label="Prisijungimo raktai" hint="Saugomi sistemos raktų saugykloje">
          <span className="text-sm">🔒 Raktų saugykla</span>
        </SettingRow>
      ) : (
        <SettingRow label="Prisijungimo raktai" hint="Saugomi faile šiame kompiuteryje">
          <span className="text-sm">failas</span>
        </SettingRow>
      )}
      <SettingRow label="Duomenų vieta" hint={<span data-raw className="break-all">{dataDir}</span>}>
        <span className="text-sm">tik šiame kompiuteryje</span>
      </SettingRow>
    </SettingsGroup>
  );
}
