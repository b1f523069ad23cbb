// What the main window gives the settings page and the first-run guide: its records and the mailbox operations.
import { errorText } from "../core/format";
import { usePrefs } from "../core/prefs";
import { toast } from "../core/toast";
import type { OnboardingProps } from "../onboarding/Onboarding";
import type { SettingsHost } from "../settings/context";
import { usePage, usePageView, type Page } from "../mailbox/page";
import { runUpdate, UpdateCard } from "./update/update";

const reloadAccounts = (page: Page) => page.refresh.loadAccounts().catch(() => undefined);

function accountOps(page: Page) {
  const { api, store } = page;
  const local = (id: string, patch: Record<string, unknown>) => store.set((s) => ({ accounts: s.accounts.map((a) => (a.id === id ? { ...a, ...patch } : a)) }));
  return {
    onAccountColor: (id: string, color: string) => {
      local(id, { color });
      api.setAccountColor(id, color).catch((e) => toast.error(errorText(e)));
    },
    onAccountUnified: (id: string, on: boolean) => {
      local(id, { unified: on });
      api
        .setAccountUnified(id, on)
        .catch((e) => toast.error(errorText(e)))
        .then(() => reloadAccounts(page));
    },
    onReorderAccounts: (ids: string[]) => {
      store.set((s) => {
        const at = (id: string) => (ids.includes(id) ? ids.indexOf(id) : ids.length);
        return { accounts: [...s.accounts].sort((a, b) => at(a.id) - at(b.id)) };
      });
      api
        .reorderAccounts(ids)
        .catch((e) => toast.error(errorText(e)))
        .then(() => reloadAccounts(page));
    },
    onSwitchAccount: (id: string) => void page.refresh.switchAccount(id).catch((e) => toast.error(errorText(e))),
    onRemoveAccount: async (id: string) => {
      try {
        await api.removeAccount(id);
        toast.success("Dėžutė pašalinta");
        await page.refresh.accountReset();
      } catch (e) {
        toast.error(errorText(e));
      }
    },
  };
}

export function useSettingsHost(signIn: () => Promise<void>, addMailbox: () => void): SettingsHost | null {
  const page = usePage();
  const s = usePageView();
  if (!s.settings) return null;
  return {
    settings: s.settings,
    update: s.update.info,
    updateCard: <UpdateCard />,
    accounts: s.accounts,
    activeAccount: s.active,
    initialSection: s.settingsPage.section,
    initialField: s.settingsPage.field,
    onClose: () => page.closeSettings(),
    onSaved: async () => {
      await page.refresh.reloadSettings();
      await page.reloadList().catch(() => undefined);
    },
    onLogin: () => void signIn(),
    onRunUpdate: () => void runUpdate(page),
    onFocus: () => page.store.set({ settingsPage: { open: false }, focusDialogOpen: true }),
    onAddAccount: addMailbox,
    ...accountOps(page),
  };
}

export function useOnboardingProps(gmail: (calendar: boolean) => Promise<void>, addMailbox: () => void): OnboardingProps | null {
  const page = usePage();
  const s = usePageView();
  const { setPref } = usePrefs();
  if (!s.settings) return null;
  return {
    settings: s.settings,
    aiReady: s.aiReady,
    onGmail: gmail,
    onImap: addMailbox,
    onGoogleClient: () => page.openSettings("account", "google-client-id"),
    onSettingsChanged: async () => void (await page.refresh.reloadSettings()),
    onDone: () => {
      setPref("onboarded", true);
      page.refresh.finishOnboarding();
    },
  };
}
