// What a pop-out tells the other windows, and its own closing; failures of either are ignored.
import { currentWindow, emit } from "../platform";

export const announce = () => emit("mail-changed").catch(() => undefined);
export const closeWindow = () => currentWindow().close().catch(() => undefined);
