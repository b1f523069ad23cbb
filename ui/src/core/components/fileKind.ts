export interface FileKind {
  tag: string;
  // Lithuanian kind name, translated where it is shown.
  name: string;
  // Tailwind colour classes for light and dark.
  color: string;
}

const short = (ext: string, fallback: string) => (ext ? ext.toUpperCase().slice(0, 4) : fallback);

export function fileKind(filename: string, mimeType: string): FileKind {
  const dot = filename.lastIndexOf(".");
  const ext = (dot < 0 ? filename : filename.slice(dot + 1)).toLowerCase();
  const mime = mimeType.toLowerCase();
  const has = (...exts: string[]) => exts.includes(ext);
  if (mime === "application/pdf" || ext === "pdf") return { tag: "PDF", name: "PDF dokumentas", color: "text-red-600 dark:text-red-400" };
  if (has("doc", "docx", "odt", "rtf", "pages") || mime.includes("word"))
    return { tag: "DOC", name: "Word dokumentas", color: "text-blue-600 dark:text-blue-400" };
  if (has("xls", "xlsx", "ods", "csv", "numbers") || mime.includes("spreadsheet") || mime.includes("excel"))
    return { tag: "XLS", name: "Skaičiuoklė", color: "text-emerald-600 dark:text-emerald-400" };
  if (has("ppt", "pptx", "odp", "key") || mime.includes("presentation"))
    return { tag: "PPT", name: "Pateiktis", color: "text-orange-600 dark:text-orange-400" };
  if (mime.startsWith("image/")) return { tag: short(ext, "IMG"), name: "Paveikslėlis", color: "text-violet-600 dark:text-violet-400" };
  if (mime.startsWith("video/")) return { tag: short(ext, "VID"), name: "Vaizdo įrašas", color: "text-pink-600 dark:text-pink-400" };
  if (has("zip", "rar", "7z", "gz", "tar")) return { tag: ext.toUpperCase(), name: "Archyvas", color: "text-amber-600 dark:text-amber-400" };
  return { tag: short(ext, "FILE"), name: "Failas", color: "text-muted-foreground" };
}
