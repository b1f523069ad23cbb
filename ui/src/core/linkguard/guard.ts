// Every link the user follows goes through here: web links pass the guard dialog where one is mounted.
import { api } from "../../api";

export interface PendingLink {
  target: string;
  text: string;
}

type Opener = (link: PendingLink) => void;
let opener: Opener | null = null;

// The mounted dialog's entry; pop-outs mount none, so their links open at once.
export function setLinkOpener(next: Opener | null): void {
  opener = next;
}

export function openLinkNow(target: string): void {
  api.openLink(target).catch(() => undefined);
}

export function openGuardedLink(target: string, text: string): void {
  if (!/^https?:/i.test(target) || !opener) openLinkNow(target);
  else opener({ target, text });
}

function linkOf(event: Event): HTMLAnchorElement | null {
  const start = event.composedPath()[0];
  const element = start instanceof Element ? start : start instanceof Node ? start.parentElement : null;
  return element?.closest<HTMLAnchorElement>("a[href]") ?? null;
}

function onClick(event: MouseEvent): void {
  if (event.defaultPrevented) return;
  const link = linkOf(event);
  const href = link?.getAttribute("href") ?? "";
  if (!link || !/^(https?|mailto|tel):/i.test(href)) return;
  event.preventDefault();
  if (event.type === "auxclick" && event.button !== 1) return;
  openGuardedLink(href, link.textContent ?? "");
}

function onDragOver(event: DragEvent): void {
  const types = event.dataTransfer?.types ?? [];
  if (types.includes("text/uri-list") && !types.includes("Files")) event.preventDefault();
}

export function installLinkInterception(target: Document = document): void {
  target.addEventListener("click", onClick);
  target.addEventListener("auxclick", onClick);
  target.addEventListener("dragover", onDragOver);
}
