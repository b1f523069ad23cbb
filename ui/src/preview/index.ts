export { FilePreview, openPreview, closePreview } from "./FilePreview";
export { previewType, fileNameOf, type PreviewRef, type ShownAs } from "./types";
