export { openGuardedLink, installLinkInterception } from "./guard";
export { LinkGuardDialog } from "./LinkGuardDialog";
export { targetHost, textHost, isLookAlike } from "./hosts";
