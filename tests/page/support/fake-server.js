// A stand-in for the command harness where the real back end cannot produce a case: serves the
// page sources from web/ with the shell's headers and answers POST /invoke from a scripted
// back end kept in this process.
import http from "node:http";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web");

const ASSETS = {
  "/index.html": { file: "index.html", type: "text/html" },
  "/assets/main.js": { file: "assets/main.js", type: "text/javascript" },
  "/assets/style.css": { file: "assets/style.css", type: "text/css" },
};

function contentSecurityPolicy() {
  const digest = createHash("sha256").update(readFileSync(path.join(WEB, "assets/main.js"))).digest("base64");
  return `default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-${digest}'`;
}

// `backend` maps command names to functions (args) => reply (or a promise of one); a thrown
// or rejected value becomes the failure text. Every call is recorded in `server.calls`.
export async function startFakeServer(backend) {
  const calls = [];
  const server = http.createServer((request, response) => {
    if (request.method === "POST" && request.url === "/invoke") {
      let body = "";
      request.setEncoding("utf8");
      request.on("data", (chunk) => { body += chunk; });
      request.on("end", async () => {
        const { cmd, args } = JSON.parse(body);
        calls.push({ cmd, args });
        let reply;
        try {
          const handler = backend[cmd];
          if (!handler) {
            throw `Command ${cmd} not found`;
          }
          reply = { ok: true, value: (await handler(args)) ?? null };
        } catch (error) {
          reply = { ok: false, error: error instanceof Error ? error.message : error };
        }
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify(reply));
      });
      return;
    }
    const pathname = new URL(request.url, "http://localhost").pathname;
    const asset = ASSETS[pathname] ?? ASSETS["/index.html"];
    const headers = { "content-type": asset.type };
    if (asset.type === "text/html") {
      headers["content-security-policy"] = contentSecurityPolicy();
    }
    response.writeHead(200, headers);
    response.end(readFileSync(path.join(WEB, asset.file)));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    // Resolves once `count` calls of `cmd` have reached the back end.
    async arrived(cmd, count = 1) {
      const deadline = Date.now() + 5000;
      while (calls.filter((call) => call.cmd === cmd).length < count) {
        if (Date.now() > deadline) {
          throw new Error(`no ${count} ${cmd} call(s) arrived`);
        }
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
