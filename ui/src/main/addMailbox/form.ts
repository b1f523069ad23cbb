// The add-mailbox form: validation, the server guess, and the record it sends.
import type { ImapGuess, ImapInput } from "../../api";

export interface ImapForm {
  email: string;
  name: string;
  imap_host: string;
  imap_port: string;
  smtp_host: string;
  smtp_port: string;
  username: string;
  password: string;
}

export const emptyForm = (): ImapForm => ({ email: "", name: "", imap_host: "", imap_port: "993", smtp_host: "", smtp_port: "465", username: "", password: "" });

export const validMsAddress = (text: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());

export const microsoftConsumer = (email: string) => /@(outlook|hotmail|live|msn)\.[a-z.]+$/i.test(email.trim());

export const formComplete = (f: ImapForm) => f.email.includes("@") && f.password !== "" && f.imap_host.trim() !== "" && f.smtp_host.trim() !== "";

const port = (text: string) => (/^\d+$/.test(text.trim()) ? Number(text.trim()) : 0);

export function imapInput(f: ImapForm): ImapInput {
  return {
    email: f.email.trim(),
    name: f.name,
    imap_host: f.imap_host.trim(),
    imap_port: port(f.imap_port),
    smtp_host: f.smtp_host.trim(),
    smtp_port: port(f.smtp_port),
    username: f.username.trim() === "" ? f.email.trim() : f.username.trim(),
    password: f.password,
  };
}

// Hosts only when empty; ports always.
export function mergeGuess(f: ImapForm, g: ImapGuess): ImapForm {
  return {
    ...f,
    imap_host: f.imap_host.trim() === "" ? g.imap_host : f.imap_host,
    smtp_host: f.smtp_host.trim() === "" ? g.smtp_host : f.smtp_host,
    imap_port: String(g.imap_port),
    smtp_port: String(g.smtp_port),
  };
}
