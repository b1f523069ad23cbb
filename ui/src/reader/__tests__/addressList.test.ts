import { describe, expect, it } from "vitest";

import type { MessageView } from "../../api";
import { splitAddresses } from "../../recipients/addressList";
import { ownAddresses } from "../derive";
import { replyTarget } from "../replyTarget";
import { messageView } from "../../testing/messageView";

describe("address lists", () => {
  it.each([
    ["plain", "a@x.lt, b@y.lt", ["a@x.lt", "b@y.lt"]],
    ["empty entries", " a@x.lt ,, <b;c@y.lt>", ["a@x.lt", "<b;c@y.lt>"]],
    ["comma in a quoted name", '"Doe, John" <john@example.org>, ann@x.lt', ['"Doe, John" <john@example.org>', "ann@x.lt"]],
    ["escaped quote in a name", String.raw`"Ona \"O, jr\"" <o@y.lt>, b@y.lt`, [String.raw`"Ona \"O, jr\"" <o@y.lt>`, "b@y.lt"]],
    ["comment", "john@x.lt (Doe, John), b@y.lt", ["john@x.lt (Doe, John)", "b@y.lt"]],
    ["nested comment", "j@x.lt (a (b, c) d), e@y.lt", ["j@x.lt (a (b, c) d)", "e@y.lt"]],
    ["group", "Team: ann@x.lt, bob@x.lt;, c@y.lt", ["ann@x.lt", "bob@x.lt", "c@y.lt"]],
    ["empty group", "undisclosed-recipients:;", []],
    ["semicolons as people type them", "a@x.lt; b@y.lt", ["a@x.lt", "b@y.lt"]],
    ["encoded word", "=?utf-8?q?Doe=2C_John?= <j@x.lt>, b@y.lt", ["=?utf-8?q?Doe=2C_John?= <j@x.lt>", "b@y.lt"]],
    ["comma in brackets", "<a,b@x.lt>", ["<a,b@x.lt>"]],
    ["nothing", "  ", []],
  ])("%s", (_what, list, entries) => {
    expect(splitAddresses(list)).toEqual(entries);
  });

  it("reply-all keeps a name with a comma whole", () => {
    const message: MessageView = messageView({
      id: "m1",
      from_addr: "Ona <ona@x.lt>",
      to_addr: '"Doe, John" <john@example.org>, me@x.lt',
      cc: "Team: Rita <r@x.lt>, me@x.lt;",
    });
    const all = replyTarget([message], ownAddresses("Me <me@x.lt>", []), true);
    expect(all.cc).toBe('"Doe, John" <john@example.org>, Rita <r@x.lt>');
  });
});
