import { useSyncExternalStore } from "react";

const narrowQuery = "(max-width: 640px)";

function subscribe(onChange: () => void): () => void {
  const list = matchMedia(narrowQuery);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

export function useNarrowScreen(): boolean {
  return useSyncExternalStore(subscribe, () => matchMedia(narrowQuery).matches, () => false);
}
