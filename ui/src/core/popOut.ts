// Opening pop-out windows from any view; callers show a failure as an error toast.
import { api } from "../api";

const titleOr = (title: string | null | undefined) => (title?.trim() ? title : "Brindlet");

export const popOutThread = (threadId: string, title?: string | null) => api.openWindow("thread", threadId, titleOr(title));

export const popOutMessage = (threadId: string, messageId: string, title?: string | null) =>
  api.openWindow("message", `${threadId}~${messageId}`, titleOr(title));
