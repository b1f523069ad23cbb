// Contact suggestions for the word being typed in an address field.
import type { ContactRow } from "../api";

export const maxSuggestions = 7;

export const fold = (text: string) => text.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "");

const completeAddress = /^\s*[^\s,;<>@]+@[^\s,;<>@]+\.[^\s,;<>@]{2,}\s+(?=\S)/;

// The settled head (up to and including the last separator) and the trimmed word being typed.
export function splitValue(value: string): { head: string; word: string } {
  let cut = Math.max(value.lastIndexOf(","), value.lastIndexOf(";"), value.lastIndexOf(">")) + 1;
  const rest = value.slice(cut);
  const address = completeAddress.exec(rest);
  if (address) cut += address[0].replace(/\s+$/, "").length + 1;
  return { head: value.slice(0, cut), word: value.slice(cut).trim() };
}

export function presentAddresses(head: string): Set<string> {
  return new Set((head.match(/[^\s,;<>"]+@[^\s,;<>"]+/g) ?? []).map((a) => a.toLowerCase()));
}

function rankOf(contact: ContactRow, word: string): number | null {
  const email = contact.email.toLowerCase();
  const name = fold(contact.name);
  if (email.startsWith(word) || name.startsWith(word)) return 0;
  if (name.split(/[\s,.-]+/).some((part) => part.startsWith(word))) return 1;
  if (email.includes(word) || name.includes(word)) return 2;
  return null;
}

export function suggestions(contacts: readonly ContactRow[], value: string): ContactRow[] {
  const { head, word } = splitValue(value);
  const folded = fold(word);
  if (folded === "") return [];
  const present = presentAddresses(head);
  return contacts
    .filter((c) => !present.has(c.email.toLowerCase()))
    .map((c) => ({ c, rank: rankOf(c, folded) }))
    .filter((x): x is { c: ContactRow; rank: number } => x.rank !== null)
    .sort((x, y) => x.rank - y.rank || y.c.score - x.c.score)
    .slice(0, maxSuggestions)
    .map((x) => x.c);
}

export function formatContact(contact: Pick<ContactRow, "name" | "email">): string {
  const name = contact.name.trim();
  if (name === "") return contact.email;
  const quoted = /[",;<>@]/.test(name) ? `"${name.replace(/"/g, "")}"` : name;
  return `${quoted} <${contact.email}>`;
}

export function pickInto(value: string, contact: Pick<ContactRow, "name" | "email">): string {
  const head = splitValue(value).head.replace(/\s+$/, "");
  const glue = head === "" ? "" : /[,;]$/.test(head) ? " " : ", ";
  return `${head}${glue}${formatContact(contact)}, `;
}
