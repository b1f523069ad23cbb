// Offering a translation of a card's text into the user's language.
import { useMemo, useState } from "react";

import { api, type MessageView } from "../api";
import { errorText } from "../core/format";
import { localeTag, translate, uiLang } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { detectLanguage, englishLanguageName, isLanguageCode, languageDisplayName, sameLanguage, summaryLanguage, useMyLanguages, userLanguages } from "../lang";

export function useTranslation(m: MessageView, open: boolean) {
  const { prefs, setPref } = usePrefs();
  const learned = useMyLanguages();
  const [text, setText] = useState<string | null>(null);
  const [showing, setShowing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const lang = useMemo(() => (open ? detectLanguage(m.body_text || m.snippet) : null), [open, m.body_text, m.snippet]);
  const mine = userLanguages(learned, uiLang, prefs.myLangsAdd, prefs.myLangsRemove);
  const offered = lang !== null && !mine.some((code) => sameLanguage(code, lang));
  const target = summaryLanguage() ?? (isLanguageCode(uiLang) ? uiLang : "lt");

  const toggle = async () => {
    if (text !== null) {
      setShowing((v) => !v);
      return;
    }
    setBusy(true);
    setError("");
    try {
      const out = await api.translateMessage(m.id, englishLanguageName(target));
      setText(out);
      setShowing(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const neverFor = () => {
    if (!lang) return;
    setPref("myLangsAdd", [...prefs.myLangsAdd.filter((c) => c !== lang), lang]);
    setPref("myLangsRemove", prefs.myLangsRemove.filter((c) => c !== lang));
  };
  const banner = error || (busy ? "Verčiama…" : showing ? "Išversta su AI" : lang ? `${translate("Laiškas kita kalba")}: ${languageDisplayName(lang, localeTag)}` : "");
  return { offered: offered || text !== null, showing, text, banner, busy, toggle, neverFor, canNever: offered && text === null };
}
