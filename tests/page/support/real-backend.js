// The real back end of the stories: the command harness (the real dispatcher with a temporary
// data directory and stand-in browsers) and the development account service.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, readFileSync, existsSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} must name the program (CTest sets it)`);
  }
  return value;
}

// Starts `program` and resolves with its address once it prints "listening on URL".
async function startServer(program, args, processes) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  processes.push(child);
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`${path.basename(program)} ended (${code}) before listening: ${stderr}`)));
    child.once("error", reject);
    lines.once("line", (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match) {
        resolve({ url: match[1], child });
      } else {
        reject(new Error(`${path.basename(program)} said ${JSON.stringify(line)}`));
      }
    });
  });
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

// A stand-in browser: appends its arguments, one a line and then a blank line, to <itself>.log.
function standInBrowser(dir, name) {
  const file = path.join(dir, name);
  writeFileSync(file, '#!/bin/sh\nlog="$0.log"\nfor arg in "$@"; do printf \'%s\\n\' "$arg" >> "$log"; done\nprintf \'\\n\' >> "$log"\n');
  chmodSync(file, 0o755);
  return file;
}

// One back end for one story. Options: serviceArgs (extra flags of the account service).
// `harness()` starts another harness (a second computer, with its own data directory) against
// the same service. `stopService()` stops the service; `restartService()` starts it again at the
// same address with the same database (kept in a file of the story's folder).
export async function startRealBackend(t, { serviceArgs = [] } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), "lanfan-page-"));
  const processes = [];
  t.after(async () => {
    await Promise.all(processes.map(stop));
    rmSync(root, { recursive: true, force: true });
  });
  const db = path.join(root, "service.sqlite");
  let service = await startServer(required("LANFAN_DEVSERVICE"), ["--port", "0", "--db", db, ...serviceArgs], processes);
  const servicePort = new URL(service.url).port;

  let machines = 0;
  async function harness() {
    machines += 1;
    const dir = path.join(root, `machine-${machines}`);
    const dataDir = path.join(dir, "data");
    const bin = path.join(dir, "bin");
    mkdirSync(dataDir, { recursive: true });
    mkdirSync(bin, { recursive: true });
    const edge = standInBrowser(bin, "msedge");
    const chrome = standInBrowser(bin, "chrome");
    const started = await startServer(required("LANFAN_HARNESS"), [
      "--port", "0", "--data-dir", dataDir, "--secret-store", "memory",
      "--service-url", service.url, "--edge", edge, "--chrome", chrome,
    ], processes);
    // The window's own bridge script, posting to the harness's bridge path.
    const bridgeScript = await (await fetch(`${started.url}/__bridge.js`)).text();
    return {
      url: `${started.url}/`,
      bridgeScript,
      dataDir,
      // The argument lists that the stand-in browser `name` ("msedge" or "chrome") was started
      // with so far, one array per start.
      browserStarts(name) {
        const log = path.join(bin, `${name}.log`);
        if (!existsSync(log)) {
          return [];
        }
        return readFileSync(log, "utf8").split("\n\n").filter((block) => block !== "").map((block) => block.split("\n"));
      },
      accountsFiles: () => readdirSync(dataDir).filter((name) => /^accounts-.*\.json$/.test(name)),
    };
  }

  return {
    serviceUrl: service.url,
    harness,
    stopService: () => stop(service.child),
    async restartService() {
      await stop(service.child);
      service = await startServer(required("LANFAN_DEVSERVICE"), ["--port", servicePort, "--db", db, ...serviceArgs], processes);
    },
    async serviceStats() {
      const response = await fetch(`${service.url}/dev/stats`);
      return response.json();
    },
  };
}
