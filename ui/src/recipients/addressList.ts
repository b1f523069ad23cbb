// The page's one reader of address lists, splitting as the core does. The entries of an
// address list (RFC 5322), each trimmed, empty ones dropped. Commas inside
// quoted strings, comments and angle brackets do not separate; a group "Team: a, b;" gives its
// members; a semicolon outside a group separates too, as people type lists.
export function splitAddresses(list: string): string[] {
  const entries: string[] = [];
  let current = "";
  let quoted = false;
  let escaped = false;
  let bracket = false;
  let group = false;
  let comment = 0;
  const finish = () => {
    const entry = current.trim();
    if (entry !== "") entries.push(entry);
    current = "";
  };
  for (const c of list) {
    if (escaped) escaped = false;
    else if ((quoted || comment > 0) && c === "\\") escaped = true;
    else if (quoted) quoted = c !== '"';
    else if (comment > 0) comment += c === "(" ? 1 : c === ")" ? -1 : 0;
    else if (bracket) bracket = c !== ">";
    else if (c === '"') quoted = true;
    else if (c === "(") comment = 1;
    else if (c === "<") bracket = true;
    else if (c === "," || c === ";") {
      finish();
      group = group && c === ",";
      continue;
    } else if (c === ":" && !group && !current.includes("@")) {
      // A group's name is no entry of its own.
      current = "";
      group = true;
      continue;
    }
    current += c;
  }
  finish();
  return entries;
}
