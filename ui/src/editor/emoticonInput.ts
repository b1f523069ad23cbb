// Typed emoticons turned into emoji inside the editable area, and Backspace turning them back.
import { emoticonCheck } from "../emoji";

export interface EmoticonUndo {
  node: Text;
  // Where the caret stood after the replacement, and what it replaced.
  at: number;
  emoji: string;
  word: string;
  // Characters typed after the word (the trigger), kept through the replacement and the restore.
  tail: number;
}

// Insertions the user typed: not pastes or drops; an unknown type counts as typed.
export function typedInsertion(e: Event): boolean {
  const type = (e as InputEvent).inputType;
  if (!type) return true;
  return type.startsWith("insert") && type !== "insertFromPaste" && type !== "insertFromDrop" && type !== "insertFromPasteAsQuotation";
}

function caretText(): { node: Text; offset: number } | null {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return null;
  const node = sel.anchorNode;
  return node && node.nodeType === Node.TEXT_NODE ? { node: node as Text, offset: sel.anchorOffset } : null;
}

// Replaces node text [from, to) through the editing commands, so that Ctrl+Z undoes it, then puts the caret at `caret`.
function replaceRange(node: Text, from: number, to: number, text: string, caret: number): Text {
  const range = document.createRange();
  range.setStart(node, from);
  range.setEnd(node, to);
  const sel = document.getSelection()!;
  sel.removeAllRanges();
  sel.addRange(range);
  if (!document.execCommand("insertText", false, text)) node.replaceData(from, to - from, text);
  const after = sel.anchorNode && sel.anchorNode.nodeType === Node.TEXT_NODE ? (sel.anchorNode as Text) : node;
  sel.collapse(after, Math.min(caret, after.length));
  return after;
}

// Runs the check at the caret; answers the record Backspace needs to restore the emoticon.
export function replaceEmoticon(mode: "typed" | "enter"): EmoticonUndo | null {
  const at = caretText();
  if (!at) return null;
  const edit = emoticonCheck(at.node.data, at.offset, mode);
  if (!edit) return null;
  const word = at.node.data.slice(edit.from, edit.to);
  const node = replaceRange(at.node, edit.from, edit.to, edit.emoji, edit.caret);
  return { node, at: edit.caret, emoji: edit.emoji, word, tail: at.offset - edit.to };
}

// Backspace right where the replacement left the caret restores the emoticon; answers whether it did.
export function restoreEmoticon(undo: EmoticonUndo): boolean {
  const at = caretText();
  if (!at || at.node !== undo.node || at.offset !== undo.at) return false;
  const end = undo.at - undo.tail;
  const start = end - undo.emoji.length;
  if (start < 0 || at.node.data.slice(start, end) !== undo.emoji) return false;
  replaceRange(at.node, start, end, undo.word, start + undo.word.length + undo.tail);
  return true;
}
