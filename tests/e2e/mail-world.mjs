// The mail world of the main-window browser tests: the fake cloud (Gmail and the other shares), optionally the
// local IMAP/SMTP servers, and a test host pointed at them, seeded as a user who finished set-up.
import { spawn, execFile } from "node:child_process";
import { createInterface } from "node:readline";
import { promisify } from "node:util";

import { testMoment } from "./clock.mjs";
import { startTesthost } from "./support.mjs";

const run = promisify(execFile);

// Starts a helper program and waits for its one "ready …" line.
async function startServer(program, args = []) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`${program} exited with ${code}`)));
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    line,
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

const seededSettings = {
  google_client_id: "test-client.apps.example",
  google_client_secret: "test-secret",
  ai_provider: "openai",
  openai_key: "sk-test-key",
  model: "",
  user_name: "Testas",
  signature: "",
  summary_lang: "",
  auto_categorize: false,
};

let seedCounter = 0;

// `fresh`: no settings and no accounts (the onboarding tests). `imap`: also Dovecot and the SMTP sink.
// `args` may be a function of the mail servers' line (its certificate files), for flags that name them.
export async function startMailWorld({ fresh = false, imap = false, env = {}, args = [] } = {}) {
  const cloudProgram = process.env.BRINDLET_FAKE_CLOUD;
  if (!cloudProgram) throw new Error("BRINDLET_FAKE_CLOUD is not set");
  const cloud = await startServer(cloudProgram);
  const cloudBase = /^ready (http:\/\/127\.0\.0\.1:\d+)/.exec(cloud.line)?.[1];
  if (!cloudBase) throw new Error(`unexpected fake cloud line: ${cloud.line}`);

  let servers = null;
  let mail = null;
  if (imap) {
    servers = await startServer(process.env.BRINDLET_MAIL_SERVERS);
    mail = JSON.parse(servers.line.replace(/^ready /, ""));
  }

  const hostEnv = { BRINDLET_TEST_REMOTE_BASE: cloudBase, ...(mail?.ca_file ? { SSL_CERT_FILE: mail.ca_file, BRINDLET_TEST_CONNECT_TO: mail.connect_to } : {}), ...env };
  if (typeof args === "function") args = args(mail);
  let host = await startTesthost({ env: hostEnv, args });

  const control = async (path, body, method = body === undefined ? "GET" : "POST") => {
    const response = await fetch(`${cloudBase}/control/${path.replace(/^\//, "")}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: method === "GET" || method === "DELETE" ? undefined : JSON.stringify(body ?? {}),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`control ${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  const invoke = async (command, body = {}) => {
    const response = await host.post(`/invoke/${command}`, body);
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  };
  const calls = async () => (await host.get("/test/calls")).json();

  const world = {
    cloudBase,
    mail,
    get host() {
      return host;
    },
    invoke,
    control,
    calls,
    // The Gmail share, from an .eml text or from seed fields.
    seedEml: (eml, { id = `eml${++seedCounter}`, threadId, labels = ["INBOX"], internalDate } = {}) =>
      control("gmail/messages", { eml, id, thread_id: threadId, labels, internal_date: internalDate }),
    async seedThreads(n, { labels = ["INBOX"], start = testMoment } = {}) {
      for (let i = 0; i < n; ++i)
        await control("gmail/messages", {
          id: `syn${i}`,
          thread_id: `synt${i}`,
          labels,
          from: `Siuntėjas ${i} <s${i}@example.org>`,
          to: "testas@example.org",
          subject: `Sintetinis laiškas ${i}`,
          text: `Tekstas ${i}`,
          internal_date: start - i * 60_000,
        });
    },
    hold: (route, id) => control("hold", { route, id }),
    release: () => control("release", {}),
    script: (route, reply, times = 1, id) => control("script", { route, reply, times, id }),
    requests: async (route) => (await control(`requests${route ? `?route=${encodeURIComponent(route)}` : ""}`)).requests,
    reset: () => control("reset", {}),
    emit: (event, payload, target) =>
      host.post(`/test/emit/${event}${target ? `?target=${encodeURIComponent(target)}` : ""}`, payload),
    mailto: (link) => fetch(`${host.base}/test/mailto`, { method: "POST", headers: { "X-Token": host.token }, body: link }),
    // Runs doveadm against the test Dovecot, for mail that arrives while the program runs.
    async doveadm(...argv) {
      if (!mail) throw new Error("the world has no IMAP server");
      const [program, ...prefix] = mail.doveadm;
      return run(program, [...prefix, ...argv]);
    },
    // Stores an .eml text in a Dovecot user's folder, as a delivery would.
    async imapSave(user, eml, folder = "INBOX") {
      if (!mail) throw new Error("the world has no IMAP server");
      const [program, ...prefix] = mail.doveadm;
      const child = spawn(program, [...prefix, "save", "-u", user, "-m", folder], { stdio: ["pipe", "ignore", "inherit"] });
      const done = new Promise((resolve, reject) => child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`doveadm save exited with ${code}`)))));
      child.stdin.end(eml);
      await done;
    },
    // Signs the Gmail account in through the core's login, following the authorize address it opens.
    async signInGmail() {
      // Only an address opened by this login: earlier tests may have opened others.
      const earlier = (await calls()).length;
      const login = invoke("login", {});
      for (let i = 0; i < 200; ++i) {
        const opened = (await calls()).slice(earlier).find((c) => c.startsWith("opener.open_url "));
        if (opened) {
          await fetch(opened.slice("opener.open_url ".length), { redirect: "follow" }).catch(() => undefined);
          break;
        }
        await new Promise((r) => setTimeout(r, 25));
      }
      return login;
    },
    // Starts the host again on the same folder, port and token (a restart of the program); `env`
    // adds to the environment of this run only (a kill point, say), `signal` ends the old one.
    async restart({ env: once = {}, signal } = {}) {
      const { dataDir, port, token } = host;
      await host.stop({ keep: true, signal });
      host = await startTesthost({ env: { ...hostEnv, ...once }, args, dataDir, port, token });
    },
    async stop() {
      await host?.stop();
      await servers?.stop();
      await cloud.stop();
    },
  };

  if (!fresh) {
    await invoke("save_settings", { input: seededSettings });
    await invoke("save_prefs", { prefs: { onboarded: true } });
  }
  return world;
}
