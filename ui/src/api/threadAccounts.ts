// Which account owns each thread of the unified list, so thread commands reach it.
const owners = new Map<string, string>();

export const threadAccounts = {
  of: (threadId: string): string | undefined => owners.get(threadId),
  set: (threadId: string, accountId: string): void => {
    owners.set(threadId, accountId);
  },
  clear: (): void => owners.clear(),
};
