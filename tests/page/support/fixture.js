// Shared set-up of the test files: one browser per file, one page (with its server) per test.
import { before, after } from "node:test";
import { launchBrowser, openPage } from "./browser.js";
import { startFakeServer } from "./fake-server.js";

export function sharedBrowser() {
  let browser = null;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  return () => browser;
}

// Serves the page against the scripted `backend` and opens it; everything is closed when the
// test `t` ends.
export async function fakePage(t, browser, backend, options = {}) {
  const server = await startFakeServer(backend);
  const page = await openPage(browser, server.url, options);
  t.after(async () => {
    await page.context().close();
    await server.close();
  });
  return { page, server };
}

// The visible text of the element, or null while it is hidden.
export async function shownText(page, selector) {
  const locator = page.locator(selector);
  return (await locator.isVisible()) ? locator.textContent() : null;
}

// Polls `fn(arg)` in the page from this side (so a page clock under test control cannot stall
// it) until it gives a truthy value; fails with `describe()`'s text after five seconds.
export async function waitUntil(page, fn, arg, describe = "condition") {
  const deadline = Date.now() + 15000;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${typeof describe === "function" ? await describe() : describe}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function areaState([selector]) {
  const element = document.querySelector(selector);
  return { hidden: element.hidden, text: element.textContent, className: element.className };
}

// Waits until the message area `selector` shows exactly `text`, then checks its style.
// An add shows its notice before the synchronisation that follows the start; it is over once
// the dialog's submit button takes clicks again.
export function addFinished(page) {
  return waitUntil(page, () => !document.querySelector("#account-form button[type=submit]").disabled, null, "the end of the add");
}

export async function expectMessage(page, selector, text, style) {
  await waitUntil(page, ([sel, want]) => {
    const element = document.querySelector(sel);
    return !element.hidden && element.textContent === want;
  }, [selector, text], async () => `${selector} to show ${JSON.stringify(text)}; it holds ${JSON.stringify(await page.evaluate(areaState, [selector]))}`);
  const state = await page.evaluate(areaState, [selector]);
  if (state.className !== `message ${style}`) {
    throw new Error(`${selector} has class "${state.className}", expected "message ${style}"`);
  }
}

// Which of the sign-in forms are visible, and which tabs are marked.
export async function authViewState(page) {
  return page.evaluate(() => ({
    forms: Array.from(document.querySelectorAll(".auth-form")).filter((form) => !form.hidden).map((form) => form.dataset.view),
    activeTabs: Array.from(document.querySelectorAll("#auth-tabs .active")).map((tab) => tab.dataset.authView),
    authShown: !document.getElementById("auth-screen").hidden,
    appShown: !document.getElementById("app-screen").hidden,
  }));
}
