// A local HTTPS server for the self-update: a release feed, packages, redirects and oversized
// answers, with a certificate made by `openssl req -x509` for 127.0.0.1 and localhost.
//
// As a module: `makeCertificate(dir)` and `startFeedServer({cert, key, routes})`, whose routes
// the test may change while it runs. As a program (for the C++ tests):
//   node feed_server.mjs <cert.pem> <key.pem> <routes.json>
// prints "listening <port>" and serves the routes file, read again for every request.
//
// A route: {status, headers, text | file | repeat: {byte, count}, chunkBytes, delayMs, length}.
// "length" overrides the Content-Length header (the body then ends early); "chunkBytes" with
// "delayMs" sends the body in pieces with a pause between them; without a length the body goes
// out chunked.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

export function makeCertificate(dir) {
  const cert = path.join(dir, "feed-cert.pem");
  const key = path.join(dir, "feed-key.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
    "-addext", "basicConstraints=critical,CA:TRUE", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  return { cert, key };
}

function bodyOf(route) {
  if (route.text !== undefined) return Buffer.from(route.text);
  if (route.file !== undefined) return fs.readFileSync(route.file);
  if (route.repeat !== undefined) return Buffer.alloc(route.repeat.count, route.repeat.byte ?? 0x20);
  return Buffer.alloc(0);
}

async function answer(route, request, response) {
  const body = bodyOf(route);
  const headers = { ...(route.headers ?? {}) };
  if (route.length !== undefined) headers["Content-Length"] = String(route.length);
  else if (!route.chunked) headers["Content-Length"] = String(body.length);
  response.writeHead(route.status ?? 200, headers);
  if (request.method === "HEAD") return response.end();
  const piece = route.chunkBytes ?? body.length;
  for (let at = 0; at < body.length; at += piece) {
    if (response.destroyed) return;
    response.write(body.subarray(at, at + piece));
    if (route.delayMs) await sleep(route.delayMs);
  }
  if (route.length !== undefined && route.length > body.length) {
    // The promised rest never comes; the client must give up on the length alone.
    await sleep(2000);
    return response.destroy();
  }
  response.end();
}

// routes: an object path -> route, or a function answering it (read for every request); port:
// 0 for any free one. Resolves to {port, url(path), requests ({path, at} of each request), close()}.
export async function startFeedServer({ cert, key, routes, port: wanted = 0 }) {
  const requests = [];
  const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (request, response) => {
    const url = new URL(request.url, "https://127.0.0.1");
    requests.push({ path: url.pathname, at: Date.now() });
    const table = typeof routes === "function" ? routes() : routes;
    const route = table[url.pathname];
    if (!route) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found");
      return;
    }
    answer(route, request, response).catch(() => response.destroy());
  });
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(wanted, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    requests,
    url: (p) => `https://127.0.0.1:${port}${p}`,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [cert, key, routesFile] = process.argv.slice(2);
  const server = await startFeedServer({ cert, key, routes: () => JSON.parse(fs.readFileSync(routesFile, "utf8")) });
  process.stdout.write(`listening ${server.port}\n`);
  // Ends with its parent: the test closes the pipe.
  process.stdin.resume();
  process.stdin.on("end", () => process.exit(0));
}
