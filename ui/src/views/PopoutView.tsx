import { splitMessageId } from "../startup/route";

// Placeholder until the reader, composer and reminder windows arrive.
export default function PopoutView({ kind, id }: { kind: string; id: string }) {
  const target = kind === "message" ? splitMessageId(id) : { threadId: id, messageId: null };
  return (
    <main className="flex h-screen items-center justify-center" data-view={kind} data-thread={target.threadId}>
      <h1 className="text-xl font-semibold">Brindlet</h1>
    </main>
  );
}
