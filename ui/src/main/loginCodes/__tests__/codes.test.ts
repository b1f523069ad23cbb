import { expect, test } from "vitest";

import { codeSender } from "../codes";

test.each([
  ['"Google" <no-reply@accounts.google.com>', "Google"],
  ["<code@x.lt>", "<code@x.lt>"],
  ["Bankas Ąžuolas <info@bank.lt>", "Bankas Ąžuolas"],
])("the sign-in sender %s shows as %s", (from, shown) => {
  expect(codeSender(from)).toBe(shown);
});
