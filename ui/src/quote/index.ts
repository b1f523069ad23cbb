// Finding the earlier conversation below new text, in plain text and HTML, and reading forwarded headers.
import { translate, uiLang } from "../core/i18n";

export interface Split {
  main: string;
  quote: string;
}

export interface ForwardedHeader {
  from: string;
  email: string;
  name: string;
  subject: string;
  date: string;
  body: string;
}

const separator =
  /^\s*-{2,}\s*(original message|forwarded message|persiųstas laiškas|pradinis laiškas|originalus laiškas|ursprüngliche nachricht|message d'origine)\s*-{2,}/iu;
const wrote = /(wrote|rašė|schrieb|écrit|escribió|scrisse|написал\(а\)|написал|napisał|kirjoitti|skrev)\s*:?\s*$/iu;
const attributionStart = /^((on|le|am|el|il|w dniu)\s|\d{4}[-.]\d{2}[-.]\d{2})|\d{4}.*\b\d{1,2}:\d{2}/iu;
const fromLine = /^\s*\*?(from|nuo|von|de|от)\s*:\*?\s\S/iu;
const sentLine = /^\s*\*?(sent|date|išsiųsta|data|gesendet|envoyé|отправлено|kada)\s*:\*?\s\S/iu;

// The anchored half of `attributionStart`; the other half needs a ":" (a time), so a line without one
// is tried against this half alone instead of being scanned from every position.
const attributionHead = /^((on|le|am|el|il|w dniu)\s|\d{4}[-.]\d{2}[-.]\d{2})/iu;
const startsAttribution = (line: string) => (line.includes(":") ? attributionStart.test(line) : attributionHead.test(line));

// As findQuoteStartLiteral, with the cheap test of each pair first; the ">" count runs once.
export function findQuoteStart(lines: string[]): number {
  const trimmed = lines.map((l) => l.trim());
  // quoted[i]: how many of the non-blank lines from i on start with ">", and how many there are.
  let quoted: Int32Array | null = null;
  let filled: Int32Array | null = null;
  for (let i = 0; i < trimmed.length; i++) {
    const line = trimmed[i];
    if (line === "") continue;
    if (separator.test(line)) return i;
    if (startsAttribution(line) && (wrote.test(line) || wrote.test(`${line} ${(trimmed[i + 1] ?? "").trim()}`))) return i;
    if (line.includes("@") && wrote.test(line)) return i;
    if (fromLine.test(line) && trimmed.slice(i + 1, i + 4).some((l) => sentLine.test(l))) return i;
    if (line.startsWith(">")) {
      if (!quoted || !filled) {
        quoted = new Int32Array(trimmed.length + 1);
        filled = new Int32Array(trimmed.length + 1);
        for (let j = trimmed.length - 1; j >= 0; j--) {
          const l = trimmed[j];
          filled[j] = filled[j + 1] + (l !== "" ? 1 : 0);
          quoted[j] = quoted[j + 1] + (l.startsWith(">") ? 1 : 0);
        }
      }
      if (quoted[i] > filled[i] * 0.8) return i;
    }
  }
  return -1;
}

// The plain form of `findQuoteStart`, which the oracle test holds the fast one to.
export function findQuoteStartLiteral(lines: string[]): number {
  const trimmed = lines.map((l) => l.trim());
  for (let i = 0; i < trimmed.length; i++) {
    const line = trimmed[i];
    if (line === "") continue;
    if (separator.test(line)) return i;
    const pair = `${line} ${(trimmed[i + 1] ?? "").trim()}`;
    if (attributionStart.test(line) && (wrote.test(line) || wrote.test(pair))) return i;
    if (wrote.test(line) && (/<[^>]*@[^>]*>/.test(line) || line.includes("@"))) return i;
    if (fromLine.test(line) && trimmed.slice(i + 1, i + 4).some((l) => sentLine.test(l))) return i;
    if (line.startsWith(">")) {
      const rest = trimmed.slice(i).filter((l) => l !== "");
      if (rest.filter((l) => l.startsWith(">")).length > rest.length * 0.8) return i;
    }
  }
  return -1;
}

function split(text: string, strict: boolean): Split {
  const normal = text.replace(/\r\n/g, "\n");
  const lines = normal.split("\n");
  const start = findQuoteStart(lines);
  if (start === 0 && strict) return { main: "", quote: normal };
  if (start <= 0) return { main: text, quote: "" };
  const main = lines.slice(0, start).join("\n").trimEnd();
  if (main.trim() === "") return { main: text, quote: "" };
  return { main, quote: lines.slice(start).join("\n") };
}

export const splitQuote = (text: string): Split => split(text, false);
export const splitQuoteStrict = (text: string): Split => split(text, true);

export const quoteSelectors = [
  ".gmail_quote",
  ".gmail_quote_container",
  "blockquote[type='cite']",
  "#appendonsend",
  "#divRplyFwdMsg",
  "div[id^='divRplyFwdMsg']",
  ".moz-cite-prefix",
  ".yahoo_quoted",
  ".protonmail_quote",
  "#mail-editor-reference-message-container",
  "div.OutlookMessageHeader",
  "hr#stopSpelling",
];

const before = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

// One selector list: its first match is the earliest of every selector's first match, in one walk.
const anyQuoteSelector = quoteSelectors.join(",");

// The first quote marker of the body in document order, or null.
export const findQuoteElement = (body: HTMLElement): Element | null => body.querySelector(anyQuoteSelector) ?? bordered(body);

// Without a marker: a bordered div that starts with a sender line.
function bordered(body: HTMLElement): Element | null {
  for (const div of body.querySelectorAll("div")) {
    if ((div.getAttribute("style") ?? "").includes("border-top") && /^\s*(from|nuo|von)\s*:/i.test(div.textContent ?? "")) return div;
  }
  return null;
}

// The plain form of `findQuoteElement`, which the oracle test holds it to: each selector's first
// match, the earliest kept.
export function findQuoteElementLiteral(body: HTMLElement): Element | null {
  let found: Element | null = null;
  for (const selector of quoteSelectors) {
    const match = body.querySelector(selector);
    if (match && (!found || before(match, found))) found = match;
  }
  return found ?? bordered(body);
}

// Whether any non-blank text comes before the element in document order.
function textBefore(body: HTMLElement, found: Element): boolean {
  const walker = body.ownerDocument.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (found.contains(n) || before(found, n)) return false;
    if ((n.textContent ?? "").trim() !== "") return true;
  }
  return false;
}

// Marks the quote in a parsed document; true when one was folded.
export function foldQuotedDocument(doc: Document): boolean {
  const body = doc.body;
  if (!body) return false;
  const found = findQuoteElement(body);
  if (!found) return false;
  if (!textBefore(body, found)) return false;
  found.classList.add("pq-hidden");
  for (let node: Element | null = found; node && node !== body; node = node.parentElement) {
    for (let next = node.nextElementSibling; next; next = next.nextElementSibling) next.classList.add("pq-hidden");
  }
  return true;
}

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

export function foldQuotedHtml(html: string): { html: string; found: boolean } {
  const doc = parse(html);
  if (!foldQuotedDocument(doc)) return { html, found: false };
  return { html: `<!doctype html>${doc.documentElement.outerHTML}`, found: true };
}

export function extractQuotedHtml(html: string): string | null {
  if (html.trim() === "") return null;
  const doc = parse(html);
  const styles = [...doc.querySelectorAll("style")].map((s) => s.outerHTML).join("");
  const gmail = doc.querySelector(".gmail_quote");
  if (gmail) {
    gmail.querySelector(".gmail_attr")?.remove();
    return styles + gmail.innerHTML.trim();
  }
  const outlook = doc.getElementById("divRplyFwdMsg");
  if (outlook) {
    let out = "";
    for (let n = outlook.nextSibling; n; n = n.nextSibling) out += n instanceof Element ? n.outerHTML : (n.textContent ?? "");
    out = out.trim();
    return out ? styles + out : null;
  }
  const cite = doc.querySelector("blockquote[type=cite]");
  return cite ? styles + cite.innerHTML.trim() : null;
}

const forwardMarker =
  /^\s*[>*_-]*\s*(?:-{2,}\s*)?(forwarded message|persiųstas laiškas|persiųstas pranešimas|begin forwarded message|original message|originalus laiškas|weitergeleitete nachricht|ursprüngliche nachricht|message transféré|message d'origine|mensaje reenviado|mensaje original|wiadomość przekazana|przekazana wiadomość|messaggio inoltrato|messaggio originale|doorgestuurd bericht|oorspronkelijk bericht|vidaresänt meddelande|videresendt meddelelse|videresendt melding|pārsūtīta ziņa|edastatud kiri|mensagem encaminhada|переслане повідомлення|пересланное сообщение)\s*:?\s*(?:-{2,})?[\s*_-]*$/iu;
const ruleLine = /^\s*_{8,}\s*$/;
const field = (words: RegExp) => new RegExp(`^\\s*[>*]*\\s*(?:${words.source})\\s*:\\*?\\s*(.*)$`, "iu");
const senderField = field(/from|nuo|von|de|od|da|van|från|fra|no|saatja|від|от/);
const subjectField = field(/subject|tema|betreff|objet|asunto|temat|oggetto|onderwerp|ämne|emne|teema|assunto|тема/);
const dateField = field(/date|sent|data|datum|gesendet|envoyé|enviado|wysłano|inviato|verzonden|skickat|sendt|nosūtīts|kuupäev|saadetud|дата|надіслано/);
const headerLike = /^\s*[>*]*[\p{L} -]{1,20}\s*:/u;
const address = /[\p{L}\p{N}_.+'-]+@[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+/u;

function readBlock(lines: string[], marker: number): ForwardedHeader | null {
  let i = marker + 1;
  for (let skipped = 0; skipped < 2 && i < lines.length && lines[i].trim() === ""; skipped++) i++;
  let sender = "";
  let subject = "";
  let date = "";
  const end = Math.min(lines.length, i + 12);
  for (; i < end; i++) {
    const line = lines[i].replace(/<mailto:[^>]*>/gi, "");
    if (line.trim() === "") {
      if (sender) break;
      continue;
    }
    const s = senderField.exec(line);
    const t = subjectField.exec(line);
    const d = dateField.exec(line);
    if (s && !sender) sender = s[1].trim();
    else if (t && !subject) subject = t[1].trim();
    else if (d && !date) date = d[1].trim();
    else if (!s && !t && !d && sender && !headerLike.test(line)) break;
  }
  const found = address.exec(sender);
  if (!found) return null;
  const email = found[0].toLowerCase();
  let name = sender
    .replace(/<[^>]*>/g, "")
    .replace(/\[[^\]]*\]/g, "")
    .replace(/\([^)]*@[^)]*\)/g, "")
    .replace(found[0], "")
    .replace(/["*]/g, "")
    .trim();
  if (name === "") name = email;
  const body = lines
    .slice(i)
    .map((l) => l.replace(/^>\s?/, ""))
    .join("\n")
    .trim();
  return { from: name === email ? email : `${name} <${email}>`, email, name, subject, date, body };
}

export function parseForwardedHeader(text: string): ForwardedHeader | null {
  if (!text) return null;
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  for (let i = 0; i < lines.length; i++) {
    if (!forwardMarker.test(lines[i]) && !ruleLine.test(lines[i])) continue;
    const header = readBlock(lines, i);
    if (header) return header;
  }
  return null;
}

export interface ForwardSource {
  from_addr: string;
  date: string;
  subject: string;
  to_addr: string;
  cc: string;
}

export function forwardHeaderText(message: ForwardSource): string {
  const lines = [
    translate("---------- Persiųstas laiškas ----------"),
    `${translate("Nuo")}: ${message.from_addr}`,
    `${uiLang === "lt" ? "Data" : "Date"}: ${message.date}`,
    `${translate("Tema")}: ${message.subject}`,
    `${translate("Kam")}: ${message.to_addr}`,
  ];
  if (message.cc) lines.push(`Cc: ${message.cc}`);
  return lines.join("\n");
}
