// Frees pointer input when a closed menu or dialog left the body blocked, and
// remembers whether an overlay was open when Escape was pressed.

export let overlayOpenAtEscape = false;

const overlaySelector =
  '[role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"], [data-radix-popper-content-wrapper]';

export function overlayOpen(doc: Document): boolean {
  return doc.querySelector(overlaySelector) !== null;
}

export function unblockPointer(doc: Document): void {
  if (doc.body.style.pointerEvents === "none" && !overlayOpen(doc)) doc.body.style.removeProperty("pointer-events");
}

export function installPointerGuard(doc: Document = document): void {
  const win = doc.defaultView ?? window;
  const step = () => unblockPointer(doc);
  doc.addEventListener("pointerdown", step, true);
  doc.addEventListener(
    "keydown",
    (e: KeyboardEvent) => {
      if (e.key === "Escape") overlayOpenAtEscape = overlayOpen(doc);
    },
    true,
  );
  new win.MutationObserver(() => {
    win.setTimeout(step, 250);
    win.setTimeout(step, 1000);
  }).observe(doc.body, { attributes: true, attributeFilter: ["style"] });
  win.setInterval(step, 2000);
}
