// Names, display widths and the sending form of inline images.
import type { InlineImage } from "../api";
import type { StoredImage } from "../core/draftKeys";
import { imageToken } from "./textModel";

export const defaultDisplayWidth = 480;

export function baseImageName(fileName: string, mime: string): string {
  const subtype = mime.split("/")[1] || "png";
  const name = fileName === "" || /^image\.[^.]+$/i.test(fileName) ? `paveikslelis.${subtype}` : fileName;
  return name.replace(/[[\]\r\n]/g, "");
}

// " 2", " 3", … before the extension until the name is free.
export function uniqueName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name)) return name;
  const dot = name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 2; ; n++) {
    const candidate = `${stem} ${n}${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

export const startWidth = (natural: number) => (natural > defaultDisplayWidth ? defaultDisplayWidth : 0);

export type Encoding = { kind: "as-is" } | { kind: "png" | "jpeg"; width: number; height: number };

// How an image is sent: small or GIF as it is, else scaled to twice its display width at most.
export function encodingFor(img: Pick<StoredImage, "src" | "w" | "h" | "width">): Encoding {
  const gif = img.src.startsWith("data:image/gif");
  const shownNatural = !(img.width > 0 && img.width < img.w);
  if (gif || (shownNatural && img.src.length < 600_000)) return { kind: "as-is" };
  const display = shownNatural ? img.w : img.width;
  const width = Math.min(img.w, 2 * display);
  const height = Math.max(1, Math.round((img.h * width) / Math.max(1, img.w)));
  return { kind: img.src.startsWith("data:image/png") ? "png" : "jpeg", width, height };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const el = new Image();
    el.onload = () => resolve(el);
    el.onerror = () => reject(new Error("image"));
    el.src = src;
  });
}

async function encode(img: StoredImage): Promise<string> {
  const how = encodingFor(img);
  if (how.kind === "as-is") return img.src;
  const canvas = document.createElement("canvas");
  canvas.width = how.width;
  canvas.height = how.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return img.src;
  if (how.kind === "jpeg") {
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, how.width, how.height);
  }
  ctx.drawImage(await loadImage(img.src), 0, 0, how.width, how.height);
  return how.kind === "png" ? canvas.toDataURL("image/png") : canvas.toDataURL("image/jpeg", 0.85);
}

// The images whose token is still in the text, in the core's form.
export async function prepareImages(images: readonly StoredImage[], text: string): Promise<InlineImage[]> {
  const used = images.filter((img) => text.includes(img.token));
  return Promise.all(
    used.map(async (img) => ({
      token: img.token,
      name: img.name,
      data_url: await encode(img).catch(() => img.src),
      width: img.width > 0 && img.width < img.w ? img.width : 0,
    })),
  );
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// `name` is chosen by the caller before the file is read: pastes that overlap must not pick the same one.
export async function imageFromFile(file: File, name: string): Promise<StoredImage> {
  const src = await readFileAsDataUrl(file);
  const el = await loadImage(src);
  return { token: imageToken(name), name, src, w: el.naturalWidth, h: el.naturalHeight, width: startWidth(el.naturalWidth) };
}

export { loadImage };
