// What a file is shown as, decided by its extension; the blob's type always comes from here, never the bytes.
export type PreviewRef =
  | { kind: "att"; messageId: string; attachmentId: string; filename: string; mime: string }
  | { kind: "local"; path: string };

export type ShownAs = "image" | "pdf" | "text" | "video" | "audio" | "other";

const table: Record<string, [ShownAs, string]> = {
  png: ["image", "image/png"],
  jpg: ["image", "image/jpeg"],
  jpeg: ["image", "image/jpeg"],
  gif: ["image", "image/gif"],
  webp: ["image", "image/webp"],
  bmp: ["image", "image/bmp"],
  svg: ["image", "image/svg+xml"],
  heic: ["image", "image/heic"],
  pdf: ["pdf", "application/pdf"],
  txt: ["text", "text/plain"],
  log: ["text", "text/plain"],
  csv: ["text", "text/csv"],
  md: ["text", "text/markdown"],
  json: ["text", "application/json"],
  xml: ["text", "text/xml"],
  ics: ["text", "text/calendar"],
  vcf: ["text", "text/vcard"],
  mp4: ["video", "video/mp4"],
  mov: ["video", "video/quicktime"],
  webm: ["video", "video/webm"],
  mp3: ["audio", "audio/mpeg"],
  m4a: ["audio", "audio/mp4"],
  wav: ["audio", "audio/wav"],
  ogg: ["audio", "audio/ogg"],
};

export const fileNameOf = (ref: PreviewRef) => (ref.kind === "local" ? (ref.path.split(/[/\\]/).pop() ?? ref.path) : ref.filename);

export function previewType(ref: PreviewRef): { shown: ShownAs; mime: string } {
  const name = fileNameOf(ref);
  const dot = name.lastIndexOf(".");
  const ext = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  const row = table[ext];
  if (row) return { shown: row[0], mime: row[1] };
  if (ref.kind === "local") return { shown: "other", mime: "application/octet-stream" };
  const mime = ref.mime.toLowerCase();
  if (mime.startsWith("image/")) return { shown: "image", mime };
  if (mime === "application/pdf") return { shown: "pdf", mime };
  if (mime.startsWith("text/")) return { shown: "text", mime: "text/plain" };
  return { shown: "other", mime: mime || "application/octet-stream" };
}

export function decodeBase64(data: string): Uint8Array {
  const bin = atob(data);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
