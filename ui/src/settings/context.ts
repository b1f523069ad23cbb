// What the sections share: the host's records and callbacks, the working copy and its saves.
import { createContext, useContext, type ReactNode } from "react";

import type { AccountView, SettingsView, StorageInfo, UpdateInfo } from "../api";
import type { SettingsDraft } from "./settingsInput";

export interface SettingsHost {
  settings: SettingsView;
  update?: UpdateInfo | null;
  updateCard?: ReactNode;
  accounts?: AccountView[];
  activeAccount?: string;
  initialSection?: string;
  // The data attribute (without "data-") of a field to focus on opening.
  initialField?: string;
  onClose: () => void;
  onSaved?: () => Promise<void>;
  onLogin?: () => void;
  onRunUpdate?: () => void;
  onFocus?: () => void;
  onAddAccount?: () => void;
  onSwitchAccount?: (id: string) => void;
  onRemoveAccount?: (id: string) => Promise<void>;
  onReorderAccounts?: (ids: string[]) => void;
  onAccountUnified?: (id: string, on: boolean) => void;
  onAccountColor?: (id: string, color: string) => void;
}

export interface SettingsPageApi {
  host: SettingsHost;
  draft: SettingsDraft;
  // Writes fields and saves 900 ms after the last such change.
  change: (patch: Partial<SettingsDraft>) => void;
  // Writes fields; the field saves itself when left.
  quiet: (patch: Partial<SettingsDraft>) => void;
  save: () => Promise<boolean>;
  // The whole copy straight to the core, for the AI actions; throws the core's failure.
  saveDirect: () => Promise<void>;
  saved: () => Promise<void>;
  // The core stored the copy itself (a learned style): nothing is left to save.
  markSaved: () => void;
  storage: StorageInfo | null;
  reloadStorage: () => void;
  dataDir: string;
  autostart: boolean | null;
  setAutostart: (on: boolean) => void;
  gmailMessage: string;
  setGmailMessage: (text: string) => void;
  openSection: (id: string) => void;
}

export const SettingsContext = createContext<SettingsPageApi | null>(null);

export function useSettings(): SettingsPageApi {
  const value = useContext(SettingsContext);
  if (!value) throw new Error("useSettings outside the settings page");
  return value;
}
