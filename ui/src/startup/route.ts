export type Route = { view: "main" } | { view: "popout"; kind: string; id: string };

export function routeFromQuery(search: string): Route {
  const query = new URLSearchParams(search);
  const kind = query.get("w");
  if (!kind) return { view: "main" };
  return { view: "popout", kind, id: query.get("id") ?? "" };
}

// "message" windows carry the thread id, "~" and the message id.
export function splitMessageId(id: string): { threadId: string; messageId: string | null } {
  const at = id.indexOf("~");
  return at < 0 ? { threadId: id, messageId: null } : { threadId: id.slice(0, at), messageId: id.slice(at + 1) };
}
