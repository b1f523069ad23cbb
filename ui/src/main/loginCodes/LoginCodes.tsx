// Sign-in codes and links from new mail, at the top of the inbox.
import { Check, Copy, ExternalLink, KeyRound, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";

import type { CodeItem } from "../../api";
import { Button, Tip } from "../../core/components";
import { errorText } from "../../core/format";
import { openGuardedLink } from "../../core/linkguard";
import { toast } from "../../core/toast";
import { usePage } from "../../mailbox/page";
import { codeSender } from "./codes";

export const codesReloadMs = 60_000;
export const copiedHideMs = 900;

export function LoginCodes({ refreshKey, shown }: { refreshKey: string; shown: boolean }) {
  const page = usePage();
  const [items, setItems] = useState<CodeItem[]>([]);
  const [copied, setCopied] = useState<string | null>(null);
  const alive = useRef(true);

  const load = useCallback(() => {
    page.api.loginCodes().then(
      (list) => alive.current && setItems(list),
      () => undefined,
    );
  }, [page]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    load();
  }, [load, refreshKey]);
  useEffect(() => {
    if (!shown) return;
    const timer = page.clock.setInterval(load, codesReloadMs);
    return () => page.clock.clearInterval(timer);
  }, [page, load, shown]);

  // A dealt-with item leaves the list and its thread is read.
  const hide = (item: CodeItem) => {
    setItems((list) => list.filter((i) => i.message_id !== item.message_id));
    page.store.dispatch({ type: "rows", map: (rows) => rows.map((r) => (r.thread_id === item.thread_id ? { ...r, is_unread: false } : r)) });
    page.api.threadAction(item.thread_id, "read").catch(() => undefined);
  };

  const copy = async (item: CodeItem) => {
    try {
      await navigator.clipboard.writeText(item.code ?? "");
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    setCopied(item.message_id);
    toast.success("Kodas nukopijuotas");
    page.clock.setTimeout(() => hide(item), copiedHideMs);
  };

  if (!shown || items.length === 0) return null;
  return (
    <div className="border-b border-slate-200 dark:border-slate-800" data-login-codes>
      {items.map((item) => (
        <div key={item.message_id} className="flex items-center gap-2 bg-amber-50/60 px-3 py-1.5 dark:bg-amber-950/20" data-code-item={item.thread_id}>
          <KeyRound className="size-4 shrink-0 text-amber-600" />
          <div className="min-w-0 flex-1">
            <div className="truncate text-xs text-muted-foreground" data-raw>
              {codeSender(item.from)}
            </div>
            {item.code ? (
              <div className="font-mono text-sm font-semibold tracking-wider" data-raw data-code>
                {item.code}
              </div>
            ) : (
              <div className="truncate text-sm" data-raw>
                {item.subject}
              </div>
            )}
          </div>
          {item.code ? (
            <Button size="sm" variant="outline" onClick={() => void copy(item)} data-copied={copied === item.message_id || undefined}>
              {copied === item.message_id ? <Check className="size-4 text-green-600" /> : <Copy className="size-4" />}
              Kopijuoti
            </Button>
          ) : (
            item.link && (
              <Tip label={item.link}>
                <Button
                  size="sm"
                  variant="outline"
                  onClick={() => {
                    // The link came in a mail: it goes through the guard like any other.
                    openGuardedLink(item.link!, "");
                    hide(item);
                  }}
                >
                  <ExternalLink className="size-4" />
                  Prisijungti
                </Button>
              </Tip>
            )
          )}
          <Tip label="Paslėpti (pažymėti perskaitytu)">
            <Button size="icon-sm" variant="ghost" aria-label="Paslėpti" onClick={() => hide(item)}>
              <X className="size-4" />
            </Button>
          </Tip>
        </div>
      ))}
    </div>
  );
}
