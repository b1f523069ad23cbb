// Renders a piece of the page with the providers it reads, for tests that press its buttons.
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { TooltipProvider } from "../core/components";
import { PrefsProvider } from "../core/prefs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const mounted: (() => void)[] = [];

// For afterEach: unmounts everything mounted since.
export function unmountAll() {
  for (const unmount of mounted.splice(0)) unmount();
  document.body.innerHTML = "";
}

export async function mount(node: ReactNode): Promise<void> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => {
    root.render(
      <PrefsProvider store={{ getPrefs: () => Promise.resolve({}), savePrefs: () => Promise.resolve(null) }}>
        <TooltipProvider>{node}</TooltipProvider>
      </PrefsProvider>,
    );
  });
  mounted.push(() => act(() => root.unmount()));
}

export const press = (el: Element | null | undefined) =>
  act(async () => {
    if (!el) throw new Error("nothing to press");
    (el as HTMLElement).click();
  });

export const buttonNamed = (name: string | RegExp) =>
  [...document.querySelectorAll("button")].find((b) => {
    const text = b.getAttribute("aria-label") ?? b.textContent ?? "";
    return typeof name === "string" ? text.trim() === name : name.test(text);
  });
