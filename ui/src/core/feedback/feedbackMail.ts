// The report mail of the feedback dialog, built without any I/O so its exact form can be checked.
export type FeedbackKind = "bug" | "idea";

const subjectLength = 60;

// Cut by code points: half a surrogate pair would make JSON the core refuses.
export function feedbackSubject(kind: FeedbackKind, text: string): string {
  const firstLine = text.trim().split("\n")[0] ?? "";
  return `[${kind === "bug" ? "Bug" : "Idea"}] ${Array.from(firstLine).slice(0, subjectLength).join("")}`;
}

export interface Footer {
  version: string;
  os: string;
  lang: string;
}

export function feedbackBody(text: string, footer: Footer): string {
  const lines = ["—", `Brindlet ${footer.version}`, `OS: ${footer.os}`, `App language: ${footer.lang}`];
  return `${text.trim()}\n\n${lines.join("\n")}`;
}

export type FeedbackMail = {
  to: string;
  cc: string;
  subject: string;
  body: string;
  thread_id: null;
  reply_to_message_id: null;
  attachments: string[];
  signature_html: string;
};

export function feedbackMail(
  kind: FeedbackKind,
  text: string,
  footer: Footer,
  attachments: string[],
  supportAddress: string,
): FeedbackMail {
  return {
    to: supportAddress,
    cc: "",
    subject: feedbackSubject(kind, text),
    body: feedbackBody(text, footer),
    thread_id: null,
    reply_to_message_id: null,
    attachments,
    signature_html: "",
  };
}

// The platform part of a user agent: the text inside its first parentheses.
export function userAgentPlatform(userAgent: string, platform: string): string {
  return /\(([^)]*)\)/.exec(userAgent)?.[1] ?? platform;
}

const imageExtensions = ["png", "jpg", "jpeg", "gif", "heic", "webp"];

export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function baseName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function screenshotMime(path: string): string {
  const ext = extensionOf(path);
  return imageExtensions.includes(ext) ? `image/${ext}` : "";
}

function utcStamp(at: Date): string {
  return at.toISOString().replace(/[-:T]/g, "").slice(0, 14);
}

function randomTag(random: () => number): string {
  return Array.from({ length: 4 }, () => Math.floor(random() * 36).toString(36)).join("");
}

// A pasted image keeps its own name unless it has the generic one every paste carries.
export function pastedFileName(name: string, mimeType: string, at: Date, random: () => number = Math.random): string {
  if (name !== "" && name !== "image.png") return name;
  const subtype = mimeType.split("/")[1] ?? "";
  const ext = subtype === "jpeg" ? "jpg" : subtype || "png";
  return `screenshot-${utcStamp(at)}-${randomTag(random)}.${ext}`;
}

export const screenshotExtensions = imageExtensions;
