// The sender line of a sign-in code: the address part and the quote marks dropped.
export function codeSender(from: string): string {
  const clean = from.replace(/<[^>]*>/, "").replace(/"/g, "").trim();
  return clean === "" ? from : clean;
}
