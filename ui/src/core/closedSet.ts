// A closed set of texts: membership, and the narrowing of an outside value to the set.
export function isMember<T extends string>(members: readonly T[], value: unknown): value is T {
  return typeof value === "string" && (members as readonly string[]).includes(value);
}

// `other` is the member that stands for every value outside the set.
export function narrowTo<T extends string>(members: readonly T[], other: NoInfer<T>): (value: unknown) => T {
  return (value) => (isMember(members, value) ? value : other);
}
