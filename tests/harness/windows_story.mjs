// The command harness built for Windows, run under Wine with the system's secret store (the
// Credential Manager), against the Linux development service on loopback. The same story runs
// through the Linux harness, and every answer must match once the parts that differ by nature
// (ids, times, tokens, codes) are masked. A second start of the Windows harness is still signed in.
//
//   node windows_story.mjs    (registered with CTest by the Windows build when it is given the
//                             Linux programs: -DLANFAN_LINUX_HARNESS=… -DLANFAN_LINUX_DEVSERVICE=…)
// Environment: LANFAN_HARNESS (Linux harness), LANFAN_HARNESS_EXE (Windows harness),
// LANFAN_DEVSERVICE, LANFAN_STAND_IN_EXE (Windows stand-in browser), LANFAN_WINE (loader),
// WINEPREFIX (a started and warmed prefix).
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, copyFileSync, rmSync, existsSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Starts a program that prints "listening on http://127.0.0.1:PORT" and gives its address.
function startServer(command, args, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"], env });
    let out = "";
    const timer = setTimeout(() => reject(new Error(`${command} did not start`)), 60_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve({ child, url: match[1] });
      }
    });
    child.on("exit", (code) => reject(new Error(`${command} ended with ${code}: ${out}`)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.removeAllListeners("exit");
    child.on("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

async function invoke(url, cmd, args = {}) {
  const response = await fetch(`${url}/invoke`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  return response.json();
}

// Masks what differs between two runs by nature (the device name is the machine's own).
function mask(value) {
  if (Array.isArray(value)) return value.map(mask);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, ["id", "devCode", "deviceName"].includes(k) ? typeof v : mask(v)]));
  }
  if (typeof value === "number" && value > 1_000_000_000) return "<time>";
  return value;
}

// The story; gives the masked answers in order.
async function story(startHarness, email, standInLog) {
  const answers = [];
  const record = (name, reply) => {
    assert.equal(reply.ok, true, `${name}: ${JSON.stringify(reply)}`);
    answers.push([name, mask(reply)]);
    return reply;
  };
  let harness = await startHarness();
  try {
    const registered = record("register", await invoke(harness.url, "register", { email, password: "correct horse 1" }));
    record("verify_email", await invoke(harness.url, "verify_email", { email, code: registered.value.devCode }));
    record("logout", await invoke(harness.url, "logout"));
    record("auth_status", await invoke(harness.url, "auth_status"));
    record("login", await invoke(harness.url, "login", { email, password: "correct horse 1" }));
    const added = record("add_account", await invoke(harness.url, "add_account", { platform: "douyin", label: "主号", browser: "edge" }));
    record("open_account", await invoke(harness.url, "open_account", { id: added.value.id, target: "login" }));
    record("list_accounts", await invoke(harness.url, "list_accounts"));
    record("delete_account", await invoke(harness.url, "delete_account", { id: added.value.id }));
    record("sync_accounts", await invoke(harness.url, "sync_accounts"));
    return { answers, harness };
  } catch (error) {
    await stop(harness.child);
    throw error;
  }
}

const root = mkdtempSync(path.join(tmpdir(), "lanfan-windows-story-"));
const processes = [];
try {
  const service = await startServer(required("LANFAN_DEVSERVICE"), ["--port", "0", "--db", ":memory:"]);
  processes.push(service.child);

  // The Linux harness (memory store: the story does not restart it).
  const linuxDir = path.join(root, "linux");
  mkdirSync(linuxDir, { recursive: true });
  const linux = await story(async () => {
    const h = await startServer(required("LANFAN_HARNESS"), [
      "--port", "0", "--data-dir", path.join(linuxDir, "data"), "--secret-store", "memory",
      "--service-url", service.url, "--edge", "/bin/true"]);
    processes.push(h.child);
    return h;
  }, "linux-story@example.com");
  await stop(linux.harness.child);

  // The Windows harness under Wine, with the Credential Manager as its store, in a user folder
  // whose name the ANSI code page cannot hold.
  const windowsDir = path.join(root, "Zoë O'Brien 岚帆");
  mkdirSync(windowsDir, { recursive: true });
  const browser = path.join(windowsDir, "msedge.exe");
  copyFileSync(required("LANFAN_STAND_IN_EXE"), browser);
  const startWindows = async () => {
    const h = await startServer(required("LANFAN_WINE"), [
      required("LANFAN_HARNESS_EXE"), "--port", "0", "--data-dir", "Z:" + path.join(windowsDir, "data").replaceAll("/", "\\"),
      "--secret-store", "system", "--service-url", service.url, "--edge", "Z:" + browser.replaceAll("/", "\\")]);
    processes.push(h.child);
    return h;
  };
  const windows = await story(startWindows, "windows-story@example.com");

  // Same answers, step by step (emails differ by choice and are masked by position only).
  const normal = (answers) => JSON.parse(JSON.stringify(answers).replaceAll("linux-story@", "x@").replaceAll("windows-story@", "x@"));
  assert.deepEqual(normal(windows.answers), normal(linux.answers));

  // The stand-in browser got the seven arguments of the open.
  const starts = readFileSync(browser + ".args", "utf8").split("\n\n").filter((block) => block !== "")
    .map((block) => block.split("\n").map((line) => line.slice(1).replace(/\\(.)/g, (_, c) => (c === "n" ? "\n" : c === "r" ? "\r" : c))));
  assert.equal(starts.length, 1);
  assert.equal(starts[0].length, 7);
  const profiles = "--user-data-dir=Z:" + path.join(windowsDir, "data", "profiles").replaceAll("/", "\\") + "\\";
  assert.ok(starts[0][0].startsWith(profiles), `${starts[0][0]} is not below ${profiles}`);
  assert.match(starts[0][0].slice(profiles.length), /^[0-9a-f-]{36}$/);
  assert.deepEqual(starts[0].slice(1), ["--profile-directory=Default", "--no-first-run", "--no-default-browser-check",
    "--disable-sync", "--new-window", "https://creator.douyin.com/"]);

  // A second start finds the session in the Credential Manager.
  await stop(windows.harness.child);
  const again = await startWindows();
  const status = await invoke(again.url, "auth_status");
  assert.equal(status.ok, true);
  assert.equal(status.value.authenticated, true, JSON.stringify(status));
  assert.equal(status.value.user.email, "windows-story@example.com");
  const out = await invoke(again.url, "logout");
  assert.equal(out.ok, true);
  console.log("windows story: every answer as the Linux harness gave it; signed in again after a restart");
} finally {
  await Promise.all(processes.map(stop));
  rmSync(root, { recursive: true, force: true });
}
