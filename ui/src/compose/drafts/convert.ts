// A stored draft's body made editable again: its cid: pictures become image tokens with their data.
import { api, type MessageView } from "../../api";
import { loadImage, uniqueName } from "../../editor/images";
import { imageToken } from "../../editor/textModel";
import { draftStore } from "../../core/prefs";
import { imgKey, writeImages, type StoredImage } from "../../core/draftKeys";

export interface EditableDraft {
  text: string;
  html: string;
  images: StoredImage[];
}

export interface ConvertDeps {
  data(messageId: string, attachmentId: string): Promise<string>;
  size(src: string): Promise<{ w: number; h: number }>;
}

const defaults: ConvertDeps = {
  data: (messageId, attachmentId) => api.attachmentData(messageId, attachmentId),
  size: (src) => loadImage(src).then((el) => ({ w: el.naturalWidth, h: el.naturalHeight })),
};

const decoded = (id: string) => {
  try {
    return decodeURIComponent(id);
  } catch {
    return id;
  }
};

export async function editableDraft(m: Pick<MessageView, "id" | "body_text" | "body_html" | "attachments">, deps: ConvertDeps = defaults): Promise<EditableDraft> {
  if (!/cid:/i.test(m.body_html)) return { text: m.body_text, html: m.body_html, images: [] };
  const doc = new DOMParser().parseFromString(m.body_html, "text/html");
  let text = m.body_text;
  const images: StoredImage[] = [];
  for (const img of [...doc.querySelectorAll("img")]) {
    const src = img.getAttribute("src") ?? "";
    const match = /^cid:(.*)$/i.exec(src.trim());
    if (!match) continue;
    const att = m.attachments.find((a) => a.content_id === decoded(match[1]));
    const name = (img.getAttribute("alt") || att?.filename || "paveikslelis").replace(/[[\]\r\n]/g, "");
    let stand = `[${name}]`;
    if (att) {
      try {
        const dataUrl = `data:${att.mime_type};base64,${await deps.data(m.id, att.attachment_id)}`;
        const { w, h } = await deps.size(dataUrl);
        const unique = uniqueName(name, new Set(images.map((i) => i.name)));
        const token = imageToken(unique);
        const width = Number(img.getAttribute("width")) || 0;
        images.push({ token, name: unique, src: dataUrl, w, h, width: width > 0 && width < w ? width : 0 });
        text = text.replace(stand, () => token);
        stand = token;
      } catch {
        // The placeholder stays.
      }
    }
    img.replaceWith(doc.createTextNode(stand));
  }
  return { text, html: doc.body.innerHTML, images };
}

// A draft opened in the composer under `key`: its pictures go with the key unless it holds some already.
export async function openStoredDraft(m: Pick<MessageView, "id" | "body_text" | "body_html" | "attachments">, key: string, deps: ConvertDeps = defaults): Promise<EditableDraft> {
  const out = await editableDraft(m, deps);
  if (out.images.length > 0 && draftStore.get(imgKey(key)) === null) writeImages(key, out.images);
  return out;
}
