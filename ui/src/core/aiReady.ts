import { createContext, useContext } from "react";

// Whether the chosen AI provider can be used, and how to connect one.
export interface AiReady {
  ready: boolean;
  connect: () => void;
}

export const AiReadyContext = createContext<AiReady>({ ready: true, connect: () => undefined });
export const useAiReady = () => useContext(AiReadyContext);
