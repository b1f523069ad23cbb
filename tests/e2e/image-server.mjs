// An https server on loopback standing for every remote host a mail names (*.brindlet.test): it
// logs each request and answers images, fonts, style sheets and one-click unsubscribes. Given the
// mail servers' certificate (it names *.brindlet.test) the core trusts it as it trusts Dovecot;
// alone it makes a self-signed one with the openssl CLI, for browsers that ignore HTTPS errors.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

const png1x1 = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

function selfSigned() {
  const dir = mkdtempSync(join(tmpdir(), "brindlet-img-cert-"));
  const [cert, key] = [join(dir, "cert.pem"), join(dir, "key.pem")];
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=*.brindlet.test",
    "-addext", "subjectAltName=DNS:*.brindlet.test,DNS:brindlet.test", "-keyout", key, "-out", cert], { stdio: "ignore" });
  const pair = { cert: readFileSync(cert), key: readFileSync(key) };
  rmSync(dir, { recursive: true, force: true });
  return pair;
}

function answer(path) {
  if (path.endsWith(".css")) return ["text/css", "body{background:url(/from-import.png)}"];
  if (path.endsWith(".woff") || path.endsWith(".woff2")) return ["font/woff2", Buffer.alloc(0)];
  if (path.endsWith(".svg")) return ["image/svg+xml", '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect id="r" width="1" height="1"/></svg>'];
  if (path.endsWith(".mp4")) return ["video/mp4", Buffer.alloc(0)];
  return ["image/png", png1x1];
}

// `cert`/`key`: PEM file paths. Resolves to { port, url(name, path), log, paths(), clear(), stop() }.
export async function startImageServer({ cert, key } = {}) {
  const tls = cert && key ? { cert: readFileSync(cert), key: readFileSync(key) } : selfSigned();
  const log = [];
  const server = createServer(tls, (request, response) => {
    const chunks = [];
    request.on("data", (c) => chunks.push(c));
    request.on("end", () => {
      const url = new URL(request.url, "https://x");
      log.push({ method: request.method, host: request.headers.host, path: url.pathname, query: url.search, body: Buffer.concat(chunks).toString() });
      if (request.method === "POST") {
        // A path starting /refuse stands for a sender whose endpoint is down.
        const refused = url.pathname.startsWith("/refuse");
        response.writeHead(refused ? 500 : 200, { "Content-Type": "text/plain" }).end(refused ? "down" : "ok");
        return;
      }
      const [type, body] = answer(url.pathname);
      response.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" }).end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    log,
    url: (name, path) => `https://${name}.brindlet.test:${port}${path}`,
    paths: () => [...new Set(log.map((r) => r.path))].sort(),
    clear: () => log.splice(0),
    stop: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
