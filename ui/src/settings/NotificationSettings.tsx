// Pranešimai and Kalendorius: preferences the core reads when it decides about a notification or reminder.
import { Button, cn } from "../core/components";
import { errorText, formatTime } from "../core/format";
import { localeTag } from "../core/i18n";
import { usePrefs, withinNotifyHours } from "../core/prefs";
import { toast } from "../core/toast";
import { api } from "../api";
import { badgeChoice, halfHourTimes, muteUntil, toggleDay, type MuteChoice } from "./notifyLogic";
import { PrefSelect, PrefSwitch } from "./prefControls";
import { inputClass, SelectBox, SettingRow, SettingsGroup } from "./widgets";

const weekdayName = (day: number, style: "short") => {
  // 2024-01-01 was a Monday.
  const date = new Date(2024, 0, day);
  const name = new Intl.DateTimeFormat(localeTag, { weekday: style }).format(date).replace(/\./g, "");
  return name.charAt(0).toLocaleUpperCase(localeTag) + name.slice(1);
};

async function testNotification() {
  try {
    await api.testNotification();
    toast.success("Išsiųstas bandomasis pranešimas – jei jo nematai, patikrink sistemos nustatymus", {
      action: { label: "Atidaryti", onClick: () => void api.openNotificationSettings().catch(() => undefined) },
    });
  } catch (e) {
    toast.error(errorText(e));
  }
}

export function NotificationSettings() {
  const { prefs, setPref } = usePrefs();
  const now = new Date();
  const muted = (prefs.notifyMuteUntil ?? 0) > now.getTime();
  const off = !prefs.notifications;
  const days = prefs.notifyDays ?? [1, 2, 3, 4, 5];
  return (
    <>
      <SettingsGroup title="Pranešimai">
        <SettingRow label="Pranešti apie naują laišką">
          <Button size="sm" variant="outline" onClick={() => void testNotification()}>
            Išbandyti
          </Button>
          <Button size="sm" variant="outline" onClick={() => void api.openNotificationSettings().catch((e) => toast.error(errorText(e)))}>
            Sistemos nustatymai
          </Button>
          <PrefSwitch name="notifications" />
        </SettingRow>
        {!off && (
          <SettingRow label="Apie kuriuos laiškus" hint="Laiškai iš skirtukų „Naujienlaiškiai“ ir „Kita“ ateina be pranešimo. Apie prisijungimo kodus pranešama visada.">
            <PrefSelect
              name="notifyWhich"
              choices={[
                { value: "people", label: "Tik žmonių" },
                { value: "important", label: "Žmonių ir pranešimų" },
                { value: "all", label: "Visus" },
              ]}
            />
          </SettingRow>
        )}
        <SettingRow label="Neperskaitytų skaičius sistemos dėkle" hint="Mažas skaičius šalia Brindlet ženkliuko – paspaudus atsidaro programa">
          <PrefSwitch name="menuBarUnread" />
        </SettingRow>
        <SettingRow label="Neperskaitytų skaičius ant užduočių juostos ikonos" hint="Raudonas burbuliukas ant Brindlet ikonos">
          <SelectBox
            data-badge-choice
            value={badgeChoice(prefs.dockBadge, prefs.dockBadgeAll)}
            choices={[
              { value: "active", label: "Atidarytos dėžutės" },
              { value: "all", label: "Visų dėžučių" },
              { value: "off", label: "Nerodyti" },
            ]}
            onPick={(v) => {
              setPref("dockBadge", v !== "off");
              setPref("dockBadgeAll", v === "all");
            }}
          />
        </SettingRow>
        {muted ? (
          <SettingRow
            label="Laikinai nutildyti"
            hint={
              <>
                {"Nutildyta iki"} <span data-raw>{`${new Intl.DateTimeFormat(localeTag, { weekday: "short" }).format(new Date(prefs.notifyMuteUntil))} ${formatTime(prefs.notifyMuteUntil)}`}</span>
              </>
            }
          >
            <Button size="sm" variant="outline" onClick={() => setPref("notifyMuteUntil", 0)}>
              Įjungti vėl
            </Button>
          </SettingRow>
        ) : (
          <SettingRow label="Laikinai nutildyti">
            <select
              data-mute
              disabled={off}
              value=""
              onChange={(e) => e.currentTarget.value && setPref("notifyMuteUntil", muteUntil(e.currentTarget.value as MuteChoice, new Date()))}
              className={cn(inputClass, "w-44")}
            >
              <option value="">Nenutildyta</option>
              <option value="1h">1 valandai</option>
              <option value="3h">3 valandoms</option>
              <option value="tomorrow">Iki rytojaus 8:00</option>
              <option value="monday">Iki pirmadienio 8:00</option>
            </select>
          </SettingRow>
        )}
      </SettingsGroup>
      <SettingsGroup title="Darbo laikas" description="Ne darbo metu laiškai sinchronizuojami kaip įprasta, tik pranešimai nerodomi.">
        <SettingRow
          label="Pranešimai tik darbo metu"
          hint={prefs.notifyWorkHours ? (withinNotifyHours(prefs, now) ? "Dabar darbo laikas – pranešimai rodomi" : "Dabar ne darbo laikas – pranešimai nerodomi") : undefined}
        >
          <PrefSwitch name="notifyWorkHours" disabled={off} />
        </SettingRow>
        {prefs.notifyWorkHours && (
          <>
            <SettingRow label="Darbo valandos">
              <SelectBox data-raw data-notify-from className="w-24" value={prefs.notifyFrom ?? "09:00"} choices={halfHourTimes.map((t) => ({ value: t, label: t }))} onPick={(v) => setPref("notifyFrom", v)} />
              <span>–</span>
              <SelectBox data-raw data-notify-to className="w-24" value={prefs.notifyTo ?? "18:00"} choices={halfHourTimes.map((t) => ({ value: t, label: t }))} onPick={(v) => setPref("notifyTo", v)} />
            </SettingRow>
            <SettingRow label="Darbo dienos">
              <div className="flex gap-1" data-raw>
                {[1, 2, 3, 4, 5, 6, 7].map((d) => (
                  <button
                    key={d}
                    type="button"
                    aria-pressed={days.includes(d)}
                    data-day={d}
                    onClick={() => setPref("notifyDays", toggleDay(days, d))}
                    className={cn("h-7 min-w-8 rounded-md border px-1 text-xs", days.includes(d) ? "border-primary bg-primary text-primary-foreground" : "border-border")}
                  >
                    {weekdayName(d, "short")}
                  </button>
                ))}
              </div>
            </SettingRow>
            <SettingRow label="Susitikimų priminimai ir ne darbo metu" hint="Priminimai apie artėjančius susitikimus rodomi visada">
              <PrefSwitch name="notifyMeetingsAnytime" />
            </SettingRow>
          </>
        )}
      </SettingsGroup>
    </>
  );
}

export function CalendarSection() {
  return (
    <SettingsGroup title="Kalendorius" description="Ryšys su Google Calendar – Paskyra → paspausk dėžutę">
      <SettingRow label="Dėti kvietimus į Google Calendar">
        <PrefSwitch name="calendarAuto" />
      </SettingRow>
      <SettingRow label="Priminti prieš susitikimą">
        <PrefSelect
          name="reminderMinutes"
          numeric
          choices={[
            { value: "5", label: "Prieš 5 min." },
            { value: "10", label: "Prieš 10 min." },
            { value: "15", label: "Prieš 15 min." },
            { value: "30", label: "Prieš 30 min." },
            { value: "60", label: "Prieš 1 val." },
            { value: "1440", label: "Prieš 1 dieną" },
            { value: "-1", label: "Nepriminti" },
          ]}
        />
      </SettingRow>
      <SettingRow label="Priminimas lieka ekrane" hint="Mažas langas virš kitų programų, kol jį uždarysi – su „Prisijungti“ ir „Atidėti 5 min.“">
        <PrefSwitch name="stickyReminders" />
      </SettingRow>
    </SettingsGroup>
  );
}
