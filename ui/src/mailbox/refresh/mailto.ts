// A mailto link as composer values. "+" stays a plus: mailto queries are not form encoded.
export interface MailtoValues {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
}

const decode = (text: string) => decodeURIComponent(text);

export function parseMailto(link: string): MailtoValues | null {
  const match = /^mailto:([^?#]*)(?:\?([^#]*))?/i.exec(link.trim());
  if (!match) return null;
  try {
    const query = new Map<string, string>();
    for (const part of (match[2] ?? "").split("&")) {
      if (part === "") continue;
      const at = part.indexOf("=");
      const key = decode(at < 0 ? part : part.slice(0, at)).toLowerCase();
      const value = at < 0 ? "" : decode(part.slice(at + 1));
      if (!query.has(key)) query.set(key, value);
    }
    const to = [decode(match[1]), query.get("to") ?? ""].map((s) => s.trim()).filter(Boolean).join(", ");
    return {
      to,
      cc: query.get("cc") ?? "",
      bcc: query.get("bcc") ?? "",
      subject: query.get("subject") ?? "",
      body: (query.get("body") ?? "").replace(/\r\n/g, "\n"),
    };
  } catch {
    return null;
  }
}
