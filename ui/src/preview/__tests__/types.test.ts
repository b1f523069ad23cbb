import { expect, it } from "vitest";

import { previewType, type PreviewRef } from "../types";

const att = (filename: string, mime = ""): PreviewRef => ({ kind: "att", messageId: "m", attachmentId: "a", filename, mime });

it.each([
  [att("Foto.JPG"), "image", "image/jpeg"],
  [att("x.svg"), "image", "image/svg+xml"],
  [att("sąskaita.pdf", "text/html"), "pdf", "application/pdf"],
  [att("page.html", "text/html"), "text", "text/plain"],
  [att("scan", "IMAGE/TIFF"), "image", "image/tiff"],
  [att("doc", "application/pdf"), "pdf", "application/pdf"],
  [att("a.docx", "application/msword"), "other", "application/msword"],
  [att("noext"), "other", "application/octet-stream"],
  [att("song.m4a"), "audio", "audio/mp4"],
  [{ kind: "local", path: "C:\\Users\\x\\plan.csv" } as PreviewRef, "text", "text/csv"],
  [{ kind: "local", path: "/tmp/a.bin" } as PreviewRef, "other", "application/octet-stream"],
])("%j", (ref, shown, mime) => expect(previewType(ref)).toEqual({ shown, mime }));
