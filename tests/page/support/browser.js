// Starts Debian's chromium through playwright-core and opens the page the way the shell does:
// the shell's global object comes from an init script, before the page's own script runs.
import { chromium } from "playwright-core";
import { mkdirSync } from "node:fs";
import path from "node:path";

const CHROMIUM = process.env.LANFAN_CHROMIUM || "/usr/bin/chromium";

export const WINDOW = { width: 1180, height: 780 };

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// The shell's bridge: invoke(cmd, args) resolves with the command's reply or rejects with the
// failure text, exactly one string.
function installBridge() {
  window.__LANFAN__ = {
    core: {
      invoke(cmd, args) {
        return fetch("/invoke", {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ cmd, args: args ?? {} }),
        })
          .then((response) => response.json())
          .then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error)));
      },
    },
  };
}

// What a Windows web view tells the page about its host.
function pretendWindows() {
  Object.defineProperty(Navigator.prototype, "platform", { get: () => "Win32" });
  Object.defineProperty(Navigator.prototype, "userAgent", {
    get: () => "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0",
  });
}

// Opens a page on `baseUrl`. Options: bridge (default true), bridgeScript (the bridge's script
// text in place of the stand-in above), clock (install the page clock
// before loading), viewport, deviceScaleFactor, windows (the page runs on a Windows host),
// waitFor (a selector that must be visible after loading).
export async function openPage(browser, baseUrl, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? WINDOW,
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    locale: "zh-CN",
    timezoneId: "Asia/Shanghai",
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") {
      problems.push(`console: ${message.text()}`);
    }
  });
  // A failed resource load prints only its status: name the command and its failure beside it.
  page.on("response", async (response) => {
    if (response.status() >= 400) {
      const request = response.request();
      const { host, pathname } = new URL(response.url());
      const reply = await response.text().catch(() => "(no body)");
      problems.push(`reply ${response.status()} to ${request.method()} ${host}${pathname} ${request.postData() ?? ""}: ${reply}`);
    }
  });
  page.problems = problems;
  if (options.windows) {
    await page.addInitScript(pretendWindows);
  }
  if (options.bridge !== false) {
    // bridgeScript: the window's own global script, as the command harness serves it.
    await page.addInitScript(options.bridgeScript ? { content: options.bridgeScript } : installBridge);
  }
  const clockStart = new Date("2025-03-01T10:00:00+08:00").getTime();
  if (options.clock) {
    await page.clock.install({ time: clockStart });
  }
  await page.goto(baseUrl);
  if (options.waitFor) {
    await page.locator(options.waitFor).first().waitFor({ state: "visible" });
  }
  if (options.clock) {
    // From here on the page's time moves only when the test says so.
    await page.clock.pauseAt(clockStart + 60_000);
  }
  return page;
}

export function artifactsDir() {
  const dir = process.env.LANFAN_ARTIFACTS || path.resolve("artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

export async function screenshot(page, name, { fullPage = false } = {}) {
  const file = path.join(artifactsDir(), `${name}.png`);
  await page.screenshot({ path: file, fullPage });
  return file;
}
