// Arguments no page sends, straight at the test host: refused with the boundary's text, and the
// host keeps answering.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startTesthost } from "./support.mjs";

let host;
before(async () => (host = await startTesthost()));
after(() => host?.stop());

const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);

async function invoke(command, body) {
  const response = await fetch(`${host.base}/invoke/${command}`, {
    method: "POST",
    headers: { "X-Token": host.token },
    body,
  });
  return [response.status, await response.json()];
}

describe("the command boundary", () => {
  test("a million nested arrays are refused and the host goes on", async () => {
    assert.deepEqual(await invoke("save_prefs", `{"prefs":${nested(1_000_000)}}`), [
      400,
      "invalid args `prefs` for command `save_prefs`: recursion limit exceeded",
    ]);
    assert.deepEqual(await invoke("plugin:event|emit", `{"event":"e","payload":${nested(1_000_000)}}`), [
      400,
      "invalid args for command plugin:event|emit",
    ]);
    assert.deepEqual(await invoke("save_prefs", `{"prefs":{"theme":"dark"}}`), [200, null]);
    assert.deepEqual(await invoke("get_prefs", "{}"), [200, { theme: "dark" }]);
  });
});
