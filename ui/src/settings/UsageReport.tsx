// AI naudojimas: requests, tokens and cost of the last day, week or month.
import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";

import { api, type UsageReport } from "../api";
import { claudeUsageHint } from "../core/i18n";
import { errorText } from "../core/format";
import { useSettings } from "./context";
import { ChoiceTabs } from "./prefControls";
import { formatTokenCount, formatUsd, modelRowName, periodDays, planProvider, usageFeatureNames } from "./usage";

const providerNames: Record<string, string> = { api: "Anthropic API", openai: "OpenAI API", gemini: "Google Gemini API" };

function sentence(provider: string): string {
  if (provider === "codex") return "AI veikia per tavo ChatGPT planą – mokėti papildomai nereikia, bet užklausos naudoja plano limitą.";
  if (provider === "claude_code") return "AI veikia per tavo Claude planą – mokėti papildomai nereikia, bet užklausos naudoja plano limitą.";
  if (provider === "custom") return "AI veikia per tavo pasirinktą modelį – kainos programa nežino.";
  return `AI veikia per ${providerNames[provider] ?? "API"} – kaina skaičiuojama apytiksliai pagal sunaudotus žetonus.`;
}

function StatCard({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <div className="flex-1 rounded-lg border border-border p-3" data-stat={label}>
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className="text-xl font-semibold" data-raw data-stat-value>{value}</div>
      {hint && <div className="text-xs text-muted-foreground">{hint}</div>}
    </div>
  );
}

export function AiUsageReport() {
  const { host } = useSettings();
  const provider = host.settings.ai_provider;
  const plan = planProvider(provider);
  const [period, setPeriod] = useState("30");
  const [report, setReport] = useState<UsageReport | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    setReport(null);
    setError("");
    api.aiUsage(Number(period)).then(
      (r) => live && setReport(r),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [period]);

  const days = Number(period);
  const features = report?.by_feature.filter((r) => usageFeatureNames[r.key]) ?? [];
  const highest = Math.max(1, ...(report?.by_day.map((r) => r.calls) ?? []));
  return (
    <div className="space-y-4">
      <div className="flex items-start justify-between gap-4">
        <p className="text-sm text-muted-foreground">{sentence(provider)}</p>
        <ChoiceTabs value={period} onPick={setPeriod} choices={[{ value: "1", label: "Šiandien" }, { value: "7", label: "7 d." }, { value: "30", label: "30 d." }]} />
      </div>
      {error && <p className="text-sm text-red-600">{error}</p>}
      {!report ? (
        !error && (
          <div className="flex justify-center py-10">
            <Loader2 className="size-6 animate-spin" />
          </div>
        )
      ) : (
        <>
          <div className="flex gap-3">
            <StatCard label="AI užklausos" value={String(report.total.calls)} hint={report.total.errors ? `${report.total.errors} nepavyko` : undefined} />
            <StatCard label="Įvesties žetonai" value={formatTokenCount(report.total.input_tokens)} />
            <StatCard label="Išvesties žetonai" value={formatTokenCount(report.total.output_tokens)} />
            {plan ? (
              <StatCard label="Vertė pagal API kainas" value={formatUsd(report.total.cost_usd)} hint="tau – įskaičiuota į planą" />
            ) : (
              <StatCard label="Kaina" value={formatUsd(report.total.cost_usd)} hint="apytikslė" />
            )}
          </div>
          {days > 1 && (
            <div className="space-y-1">
              <h3 className="text-sm font-semibold">Užklausos per dieną</h3>
              <div className="flex h-24 items-end gap-0.5" data-day-chart>
                {periodDays(days, Date.now()).map((day) => {
                  const row = report.by_day.find((r) => r.key === day);
                  return row ? (
                    <div
                      key={day}
                      className="flex-1 rounded-sm bg-primary"
                      style={{ height: `${Math.max(4, (row.calls / highest) * 100)}%` }}
                      title={`${day}: ${row.calls} užkl., ${formatTokenCount(row.input_tokens + row.output_tokens)} žet.`}
                    />
                  ) : (
                    <div key={day} className="h-[2px] flex-1 bg-muted" />
                  );
                })}
              </div>
            </div>
          )}
          <div className="space-y-1">
            <h3 className="text-sm font-semibold">Pagal funkciją</h3>
            <table className="w-full text-sm" data-usage-table>
              <thead className="text-left text-xs text-muted-foreground">
                <tr>
                  <th>Funkcija</th>
                  <th>Užklausos</th>
                  <th>Žetonai</th>
                  <th>{plan ? "Vertė" : "Kaina"}</th>
                </tr>
              </thead>
              <tbody>
                {features.length === 0 ? (
                  <tr>
                    <td colSpan={4} className="py-2 text-muted-foreground">
                      Šiuo laikotarpiu AI nenaudotas
                    </td>
                  </tr>
                ) : (
                  features.map((r) => (
                    <tr key={r.key}>
                      <td>{usageFeatureNames[r.key]}</td>
                      <td data-raw>{r.calls}</td>
                      <td data-raw>{formatTokenCount(r.input_tokens + r.output_tokens)}</td>
                      <td data-raw>{formatUsd(r.cost_usd)}</td>
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </div>
          {report.by_model.length > 0 && (
            <p className="text-xs text-muted-foreground">
              {"Modeliai:"} <span data-raw>{report.by_model.map((r) => `${modelRowName(r.key)} (${r.calls})`).join(", ")}</span>
            </p>
          )}
          {provider === "claude_code" && <p className="text-xs text-muted-foreground">{claudeUsageHint}</p>}
        </>
      )}
    </div>
  );
}
