// A web address just typed before the caret becomes a link when Space or Enter follows it.
import { linkHref } from "./exportHtml";

const typedAddress = /(?:^|\s)((?:https?:\/\/|www\.)\S+)$/;
const trailingMarks = /[.,;:!?)\]}»"'“”„‘’]+$/;

// Answers whether it made a link; the caret stays after the address and any marks behind it.
export function linkTypedAddress(): boolean {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const node = sel.anchorNode;
  if (!node || node.nodeType !== Node.TEXT_NODE || node.parentElement?.closest("a")) return false;
  const text = node as Text;
  const offset = sel.anchorOffset;
  const found = typedAddress.exec(text.data.slice(0, offset));
  if (!found) return false;
  const address = found[1].replace(trailingMarks, "");
  if (address.length < 5) return false;
  const start = offset - found[1].length;
  const marks = found[1].length - address.length;
  const rest = text.splitText(start + address.length);
  const body = text.splitText(start);
  const link = document.createElement("a");
  link.href = linkHref(address);
  body.replaceWith(link);
  link.append(body);
  sel.collapse(rest, marks);
  return true;
}
