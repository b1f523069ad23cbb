import { describe, expect, test } from "vitest";

import { asksToSignInAgain, isLoginFailure } from "../failures";

describe("sign-in failures", () => {
  test.each([
    ["Gmail: invalid_grant", true, true],
    ["Prisijunk iš naujo prie Gmail", false, true],
    ["Please sign in again", false, true],
    ["HTTP 401", true, false],
    ["Prisijungimas nepavyko", true, false],
    ["Tinklo klaida", false, false],
  ])("%s", (text, login, again) => {
    expect([isLoginFailure(text), asksToSignInAgain(text)]).toEqual([login, again]);
  });
});
