// Starts the test host and a Chromium for the browser tests.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { accessSync, constants, existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";

import { faketimeOffsetSeconds, testZone } from "./clock.mjs";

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

// The core's clock at the test moment, flowing from it (its timers keep real time), in the test zone.
function faketimeEnv() {
  const library = readdirSync("/usr/lib").map((dir) => `/usr/lib/${dir}/faketime/libfaketime.so.1`).find((path) => existsSync(path));
  if (!library) throw new Error("libfaketime.so.1 is not installed (scripts/install-deps installs faketime); the test host needs it to run at the test moment");
  const offset = faketimeOffsetSeconds();
  return { LD_PRELOAD: library, FAKETIME: `${offset < 0 ? "" : "+"}${offset}s`, FAKETIME_DONT_FAKE_MONOTONIC: "1", TZ: testZone };
}

// Starts the test host. `env` adds to the environment (remote bases, trust files, a PATH with fake
// tools), `args` adds flags; a given data folder, port and token let a test start it again on the
// same ones, and `stop({ keep: true })` keeps the folder for that (`signal`: "SIGKILL" for a crash).
export async function startTesthost({ env = {}, args: extra = [], dataDir, port, token } = {}) {
  const folder = dataDir ?? mkdtempSync(join(tmpdir(), "brindlet-e2e-"));
  const args = ["--data-dir", folder, ...extra];
  if (port) args.push("--port", String(port));
  if (token) args.push("--token", token);
  if (process.env.BRINDLET_TEST_UI) args.push("--test-ui", process.env.BRINDLET_TEST_UI);
  const child = spawn(process.env.BRINDLET_TESTHOST, args, {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, ...faketimeEnv(), ...env },
  });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`testhost exited with ${code}`)));
  });
  const match = /^ready (http:\/\/127\.0\.0\.1:(\d+))\/\?token=(\S+)$/.exec(line);
  if (!match) throw new Error(`unexpected testhost line: ${line}`);
  const [, base, boundPort, boundToken] = match;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    // The exit status, once the host ended by itself (a restart of the program).
    exited,
    base,
    token: boundToken,
    port: Number(boundPort),
    dataDir: folder,
    page: (path, query = "") => `${base}${path}?${query}${query ? "&" : ""}token=${boundToken}`,
    post: (path, body) =>
      fetch(base + path, { method: "POST", headers: { "X-Token": boundToken }, body: JSON.stringify(body ?? null) }),
    get: (path) => fetch(base + path, { headers: { "X-Token": boundToken } }),
    stop: async ({ keep = false, signal = "SIGTERM" } = {}) => {
      child.kill(signal);
      await exited;
      if (!keep) rmSync(folder, { recursive: true, force: true });
    },
  };
}

// A temporary folder for one test, removed when the test ends, passed or failed.
export function tempFolder(t, name) {
  const folder = mkdtempSync(join(tmpdir(), `brindlet-${name}-`));
  t.after(() => removeFolder(folder));
  return folder;
}

// A browser's helper processes can still be writing into a folder for a moment after it has gone.
// Each try lists the folder afresh: rmSync's own retries only retry the emptied folder, sleeping
// longer each time, so one file written meanwhile held the test for many minutes.
export async function removeFolder(folder, tries = 100) {
  for (let i = 1; ; ++i) {
    try {
      return rmSync(folder, { recursive: true, force: true });
    } catch (failure) {
      if (i === tries || !["ENOTEMPTY", "EBUSY"].includes(failure.code)) throw failure;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

// `args`: extra Chromium flags, such as --host-resolver-rules for the remote-image server.
export function launchBrowser(args = []) {
  return chromium.launch({ executablePath: onPath("chromium"), headless: true, args });
}

// A Chromium on a profile folder that outlives it, run as a child of the test so it can be killed as
// a crash would be (SIGKILL) and started again on the same profile.
export async function launchProfileBrowser(profile, args = []) {
  const flags = ["--headless=new", "--no-sandbox", "--no-first-run", "--no-default-browser-check", "--remote-debugging-port=0", `--user-data-dir=${profile}`];
  const child = spawn(onPath("chromium"), [...flags, ...args, "about:blank"], { stdio: ["ignore", "ignore", "pipe"] });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const endpoint = await new Promise((resolve, reject) => {
    // Read to the end, so a full pipe never stops the browser.
    createInterface({ input: child.stderr }).on("line", (line) => {
      const found = /DevTools listening on (ws:\S+)/.exec(line);
      if (found) resolve(found[1]);
    });
    child.once("exit", (code) => reject(new Error(`chromium exited with ${code}`)));
  });
  const browser = await chromium.connectOverCDP(endpoint);
  const end = async (signal) => {
    child.kill(signal);
    await exited;
  };
  return { context: browser.contexts()[0], kill: () => end("SIGKILL"), close: () => end("SIGTERM") };
}

// One test host and one Chromium for a whole file, closed after its tests. Top-level hooks do not wait
// for one another, so a file's own set-up that needs them is `prepare`, run once both are up.
export function hostAndBrowser(prepare) {
  const rig = {};
  before(async () => {
    rig.host = await startTesthost();
    rig.browser = await launchBrowser();
    await prepare?.(rig);
  });
  after(async () => {
    await rig.browser?.close();
    await rig.host?.stop();
  });
  return rig;
}
