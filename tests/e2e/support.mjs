// Starts the test host and a Chromium for the browser tests.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${name} is not on PATH`);
}

export async function startTesthost() {
  const dataDir = mkdtempSync(join(tmpdir(), "brindlet-e2e-"));
  const args = ["--data-dir", dataDir];
  if (process.env.BRINDLET_TEST_UI) args.push("--test-ui", process.env.BRINDLET_TEST_UI);
  const child = spawn(process.env.BRINDLET_TESTHOST, args, { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`testhost exited with ${code}`)));
  });
  const match = /^ready (http:\/\/127\.0\.0\.1:\d+)\/\?token=(\S+)$/.exec(line);
  if (!match) throw new Error(`unexpected testhost line: ${line}`);
  const [, base, token] = match;
  return {
    base,
    token,
    page: (path, query = "") => `${base}${path}?${query}${query ? "&" : ""}token=${token}`,
    post: (path, body) =>
      fetch(base + path, { method: "POST", headers: { "X-Token": token }, body: JSON.stringify(body ?? null) }),
    stop: () => {
      child.kill("SIGTERM");
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: onPath("chromium"), headless: true });
}
