import type { ReactNode } from "react";
import { Toaster } from "sonner";

import { TooltipProvider } from "./components";
import { LinkGuardDialog } from "./linkguard";
import { usePrefs } from "./prefs";

export function ToastContainer() {
  const { prefs } = usePrefs();
  // Expanded: every visible toast keeps its own place instead of hiding behind the newest.
  return <Toaster theme={prefs.theme} position="top-right" offset={16} visibleToasts={3} richColors expand />;
}

export interface WindowProvidersProps {
  children: ReactNode;
  // Only the main window guards links; pop-outs open them at once.
  linkGuard?: boolean;
}

export function WindowProviders({ children, linkGuard = false }: WindowProvidersProps) {
  return (
    <TooltipProvider delayDuration={400}>
      {children}
      <ToastContainer />
      {linkGuard && <LinkGuardDialog />}
    </TooltipProvider>
  );
}
