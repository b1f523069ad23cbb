import { describe, expect, it } from "vitest";

import { fileKind } from "../fileKind";

describe("fileKind", () => {
  it.each([
    ["report.PDF", "application/octet-stream", "PDF", "PDF dokumentas"],
    ["photo.jpeg", "image/jpeg", "JPEG", "Paveikslėlis"],
    ["scan", "image/png", "SCAN", "Paveikslėlis"],
    ["shot.", "image/png", "IMG", "Paveikslėlis"],
    ["archive.tar.gz", "application/gzip", "GZ", "Archyvas"],
    ["clip.webm", "video/webm", "WEBM", "Vaizdo įrašas"],
    ["x", "application/vnd.ms-excel", "XLS", "Skaičiuoklė"],
    ["notes.markdown", "text/plain", "MARK", "Failas"],
  ])("%s (%s) → %s %s", (name, mime, tag, kind) => {
    expect(fileKind(name, mime)).toMatchObject({ tag, name: kind });
  });
});
