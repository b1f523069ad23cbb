// Tracking images: invisible, tiny or served by a known tracking service.
import { isRemoteUrl } from "./remoteUrls";

const services = [
  "list-manage\\.com/track",
  "mandrillapp\\.com/track",
  "sendgrid\\.net/wf/open",
  "ct\\.sendgrid\\.net",
  "mailtrack\\.io",
  "mixmax\\.com/api/track",
  "track\\.hubspot\\.com",
  "hubspotemail\\.net",
  "t\\.yesware\\.com",
  "bananatag\\.com",
  "mailfoogae\\.appspot\\.com",
  "pixel\\.watch",
  "trk\\.klclick\\.com",
  "links\\.iterable\\.com",
  "sparkpostmail\\.com/q/",
  "createsend[0-9]*\\.com/t/",
  "mailstat\\.us",
  "getnotify\\.com",
  "emltrk\\.com",
];
const generic = ["/e2t/o/", "/track/open", "/open\\.php", "/wf/open", "/(?:pixel|beacon|open|track)(?:\\.gif|\\.png)?(?:$|\\?)"];
export const trackerPattern = new RegExp(`(?:${[...services, ...generic].join("|")})`, "i");

const tiny = /^\s*[0-3](?:px)?\s*$/i;
const tinyCss = (v: string) => /^(?:0|[0-3](?:\.\d+)?px)$/i.test(v.trim());

function hidden(img: HTMLElement): boolean {
  const s = img.style;
  const opacity = s.opacity.trim();
  return s.display === "none" || s.visibility === "hidden" || (opacity !== "" && /^0(?![\d.])/.test(opacity) && Number(opacity) === 0);
}

export function isTracker(img: HTMLElement): boolean {
  const source = img.getAttribute("src") ?? img.getAttribute("data-blocked-src") ?? "";
  if (!isRemoteUrl(source)) return false;
  const w = img.getAttribute("width");
  const h = img.getAttribute("height");
  if (w !== null && h !== null && tiny.test(w) && tiny.test(h)) return true;
  // Without a style attribute every inline value is empty; its declaration object is not made.
  if (img.hasAttribute("style") && ((tinyCss(img.style.width) && tinyCss(img.style.height)) || hidden(img))) return true;
  return trackerPattern.test(source);
}

// Removes tracking images; answers how many went.
export function removeTrackers(root: ParentNode): number {
  let count = 0;
  for (const img of root.querySelectorAll("img")) {
    if (isTracker(img as HTMLElement)) {
      img.remove();
      count++;
    }
  }
  return count;
}
