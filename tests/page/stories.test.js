// What a user lives through, against the real back end: the command harness (real dispatcher,
// temporary data directory, stand-in browsers) and the development account service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, screenshot } from "./support/browser.js";
import { sharedBrowser, expectMessage, authViewState, waitUntil, addFinished } from "./support/fixture.js";
import { startRealBackend } from "./support/real-backend.js";

const browser = sharedBrowser();
const PASSWORD = "lanfan-pass-1";

async function pageOn(t, machine, options = {}) {
  const page = await openPage(browser(), machine.url, { bridgeScript: machine.bridgeScript, ...options });
  t.after(() => page.context().close());
  return page;
}

// Registers `email` through the page and verifies it with the development code that the page
// shows; ends on the dashboard.
async function signUp(page, email) {
  await page.click("#auth-tabs [data-auth-view=register]");
  await page.fill("#register-email", email);
  await page.fill("#register-password", PASSWORD);
  await page.fill("#register-confirm", PASSWORD);
  await page.click("#register-form button[type=submit]");
  const shown = await waitUntil(page, () => {
    const area = document.getElementById("auth-message");
    return !area.hidden && area.textContent.startsWith("开发环境验证码：") && area.textContent;
  }, null, "the development code");
  assert.match(shown, /^开发环境验证码：[0-9]{6}$/);
  assert.equal(await page.textContent("#verify-copy"), `验证码已发送到 ${email}`);
  await page.fill("#verify-code", shown.slice("开发环境验证码：".length));
  await page.click("#verify-form button[type=submit]");
  await page.locator("#app-screen").waitFor({ state: "visible" });
}

async function signIn(page, email) {
  await page.fill("#login-email", email);
  await page.fill("#login-password", PASSWORD);
  await page.click("#login-form button[type=submit]");
  await page.locator("#app-screen").waitFor({ state: "visible" });
}

// Resolves once the harness has answered the page's next call of `command`.
function commandAnswered(page, command) {
  return page.waitForResponse((response) => response.url().endsWith("/__invoke")
    && JSON.parse(response.request().postData() ?? "{}").cmd === command);
}

// Adds an account through the dialog; `custom` holds the custom name and addresses.
async function addAccount(page, { platform, label, browserId = "edge", custom = null }) {
  const before = await page.locator(".account-card").count();
  await page.click("#add-account");
  await page.selectOption("#platform", platform);
  if (custom) {
    if (custom.name !== undefined) {
      await page.fill("#custom-name", custom.name);
    }
    await page.fill("#custom-login-url", custom.loginUrl);
    await page.fill("#custom-workspace-url", custom.workspaceUrl ?? "");
  }
  await page.fill("#label", label);
  await page.selectOption("#browser", browserId);
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
  await waitUntil(page, (count) => document.querySelectorAll(".account-card").length === count, before + 1, "the new card");
  await addFinished(page);
}

function cardLabels(page) {
  return page.locator(".account-card h3").allTextContents();
}

function counters(page) {
  return page.evaluate(() => ["total-count", "platform-count", "opened-count"].map((id) => document.getElementById(id).textContent));
}

function platforms(page) {
  return page.evaluate(() => window.__LANFAN__.core.invoke("list_platforms"));
}

function card(page, label) {
  return page.locator(".account-card", { has: page.locator("h3", { hasText: label }) });
}

// Waits until the stand-in browser `name` has been started `count` times; gives the starts.
async function browserStarts(machine, name, count) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const starts = machine.browserStarts(name);
    if (starts.length >= count || Date.now() > deadline) {
      return starts;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function expectedStart(machine, accountId, address) {
  return [
    `--user-data-dir=${machine.dataDir}/profiles/${accountId}`,
    "--profile-directory=Default",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-sync",
    "--new-window",
    address,
  ];
}

function accountIds(page) {
  return page.evaluate(() => window.__LANFAN__.core.invoke("list_accounts").then((list) => Object.fromEntries(list.map((item) => [item.label, item.id]))));
}

test("a new user signs up, keeps two accounts, searches, opens, deletes and signs in again", async (t) => {
  const backend = await startRealBackend(t);
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  const email = "writer@example.com";

  // Nobody is signed in: the sign-in screen without any message.
  assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
  assert.equal(await page.locator("#auth-message").isHidden(), true);

  await signUp(page, email);
  assert.equal(await page.textContent("#user-email"), email);
  assert.equal(await page.textContent("#sync-badge"), "已安全同步");
  await page.locator(".empty-state").waitFor({ state: "visible" });
  assert.deepEqual(await page.locator(".empty-state").evaluate((note) => [note.querySelector("strong").textContent, note.querySelector("p").textContent]),
    ["还没有平台账号", "点击右上角“添加平台账号”，创建第一个独立浏览器档案。"]);
  assert.deepEqual(await counters(page), ["0", "0", "0"]);

  const catalogue = await platforms(page);
  const douyin = catalogue.find((row) => row.id === "douyin");

  await page.click("#add-account");
  await page.fill("#platform-search", "抖音");
  await page.click("#cancel-dialog");
  await addAccount(page, { platform: "douyin", label: "抖音主号" });
  await addAccount(page, {
    platform: "custom",
    label: "公司博客号",
    browserId: "chrome",
    custom: { name: "公司博客", loginUrl: "https://blog.example.com/login", workspaceUrl: "https://blog.example.com/admin" },
  });
  // A successful add resets the form.
  await page.click("#add-account");
  assert.deepEqual(await page.evaluate(() => ["platform-search", "label", "custom-name", "custom-login-url", "browser"].map((id) => document.getElementById(id).value)),
    ["", "", "", "", "chrome"]);
  await page.click("#close-dialog");
  const ids = await accountIds(page);
  assert.deepEqual(await browserStarts(machine, "msedge", 1), [expectedStart(machine, ids["抖音主号"], douyin.loginUrl)]);
  assert.deepEqual(await browserStarts(machine, "chrome", 1), [expectedStart(machine, ids["公司博客号"], "https://blog.example.com/login")]);

  assert.deepEqual(await cardLabels(page), ["抖音主号", "公司博客号"]);
  assert.deepEqual(await counters(page), ["2", "2", "2"]);
  assert.deepEqual(await card(page, "公司博客号").evaluate((element) => [
    element.querySelector(".account-title p").textContent,
    element.querySelector("[data-browser]").textContent,
    element.querySelector(".status").textContent,
  ]), ["公司博客", "Google Chrome", "档案已建立"]);

  // Search and filter.
  await page.fill("#search", "博客");
  assert.deepEqual(await cardLabels(page), ["公司博客号"]);
  await page.fill("#search", "抖音");
  assert.deepEqual(await cardLabels(page), ["抖音主号"]);
  await page.fill("#search", "");
  await page.selectOption("#category-filter", "自定义平台");
  assert.deepEqual(await cardLabels(page), ["公司博客号"]);
  await page.selectOption("#category-filter", "海外视频与社交");
  assert.deepEqual(await cardLabels(page), []);
  assert.equal(await page.locator(".empty-state strong").textContent(), "没有找到匹配的账号");
  assert.deepEqual(await counters(page), ["2", "2", "2"]);
  await page.selectOption("#category-filter", "");

  // The creator workspace opens in the account's own profile.
  await card(page, "抖音主号").locator("[data-open-workspace]").click();
  await expectMessage(page, "#message", "已打开该账号的创作中心。", "success");
  const edgeStarts = await browserStarts(machine, "msedge", 2);
  assert.deepEqual(edgeStarts[1], expectedStart(machine, ids["抖音主号"], douyin.workspaceUrl));

  // Delete one with the confirm button, then press Escape on the other: only the first goes.
  await card(page, "公司博客号").locator("[data-delete]").click();
  assert.equal(await page.textContent("#delete-copy"), "即将删除“公司博客号”的本机档案。");
  await page.click("#delete-dialog button[value=confirm]");
  await expectMessage(page, "#message", "本机账号档案及登录数据已删除。", "success");
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 1, null, "one card");
  await card(page, "抖音主号").locator("[data-delete]").click();
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#delete-dialog").isVisible(), false);
  await card(page, "抖音主号").locator("[data-delete]").click();
  await page.click("#delete-dialog button[value=cancel]");
  assert.equal(await page.locator("#delete-dialog").isVisible(), false);
  assert.deepEqual(Object.keys(await accountIds(page)), ["抖音主号"]);
  assert.deepEqual(await cardLabels(page), ["抖音主号"]);
  assert.deepEqual(await counters(page), ["1", "1", "1"]);

  // Sign out, and back in: the list is there again.
  await page.click("#logout");
  await page.locator("#login-form").waitFor({ state: "visible" });
  assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
  await signIn(page, email);
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 1, null, "the card after signing in again");
  assert.deepEqual(await cardLabels(page), ["抖音主号"]);

  // On another computer (its own data directory, nothing local) the list comes from the service.
  const other = await backend.harness();
  const otherPage = await pageOn(t, other, { waitFor: "#login-form" });
  assert.deepEqual(other.accountsFiles(), []);
  await signIn(otherPage, email);
  await waitUntil(otherPage, () => document.querySelectorAll(".account-card").length === 1, null, "the synchronised card");
  assert.deepEqual(await cardLabels(otherPage), ["抖音主号"]);
  assert.equal(await card(otherPage, "抖音主号").locator(".status").textContent(), "档案已建立");
  assert.deepEqual(page.problems.concat(otherPage.problems), []);
});

test("the account service goes away: the local list stays in use", async (t) => {
  const backend = await startRealBackend(t);
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  await signUp(page, "away@example.com");
  await addAccount(page, { platform: "zhihu", label: "知乎号" });
  await backend.stopService();

  await card(page, "知乎号").locator("[data-open-login]").click();
  // The browser starts first; the synchronisation that follows fails and says so under the
  // notice of the start. Text and style are read together, as the notice alone comes first.
  assert.equal((await browserStarts(machine, "msedge", 2)).length, 2);
  const shown = await waitUntil(page, () => {
    const area = document.getElementById("message");
    return !area.hidden && area.className === "message error" && area.textContent.includes("账号清单暂未同步：") &&
      area.textContent;
  }, null, "the synchronisation failure");
  assert.match(shown, /^已打开独立账号窗口，请完成平台官方登录。\n账号清单暂未同步：.+ 已继续使用本机账号清单。$/);
  assert.deepEqual(await page.locator("#sync-badge").evaluate((badge) => [badge.textContent, badge.className]), ["未同步", "local-badge warning"]);
  assert.deepEqual(await cardLabels(page), ["知乎号"]);
});

test("a due refresh that cannot reach the service: offline grace", async (t) => {
  // Access tokens that are always due, so every status check asks the service for new ones.
  const backend = await startRealBackend(t, { serviceArgs: ["--access-ttl", "5"] });
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  await signUp(page, "offline@example.com");
  await addAccount(page, { platform: "bilibili", label: "B站号" });
  const normal = await page.locator("#sync-badge").evaluate((badge) => [getComputedStyle(badge).backgroundColor, getComputedStyle(badge).color]);
  assert.deepEqual(normal, ["rgb(234, 248, 240)", "rgb(20, 116, 73)"]);
  await backend.stopService();

  await page.reload();
  await page.locator("#app-screen").waitFor({ state: "visible" });
  assert.equal(await page.textContent("#sync-badge"), "离线宽限中");
  const badge = await page.locator("#sync-badge").evaluate((element) => [element.className, getComputedStyle(element).backgroundColor, getComputedStyle(element).color]);
  assert.deepEqual(badge, ["local-badge warning", "rgb(255, 245, 216)", "rgb(138, 91, 0)"]);
  await expectMessage(page, "#message", "认证服务器暂时不可用，正在使用7天离线宽限。", "error");
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 1, null, "the local card");
  assert.deepEqual(await cardLabels(page), ["B站号"]);
});

test("in the offline grace the badge stays offline through an add and an open, until the service is back", async (t) => {
  // Access tokens that are always due: every synchronisation first asks the service for new ones.
  const backend = await startRealBackend(t, { serviceArgs: ["--access-ttl", "5"] });
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  // The synchronisation that follows the sign-up must end before the service goes away.
  const synchronised = commandAnswered(page, "sync_accounts");
  await signUp(page, "grace@example.com");
  await synchronised;
  await backend.stopService();
  await page.reload();
  await page.locator("#app-screen").waitFor({ state: "visible" });
  const badge = () => page.locator("#sync-badge").evaluate((element) => [element.textContent, element.className]);
  const offline = ["离线宽限中", "local-badge warning"];
  assert.deepEqual(await badge(), offline);

  // The add synchronises twice (after adding, after opening); the second has been drawn once the
  // card counts as opened.
  await addAccount(page, { platform: "zhihu", label: "离线号" });
  await waitUntil(page, () => document.getElementById("opened-count").textContent === "1", null, "the opened card");
  assert.deepEqual(await badge(), offline, "after the add");

  const drawn = await card(page, "离线号").elementHandle();
  await card(page, "离线号").locator("[data-open-login]").click();
  await waitUntil(page, (element) => !element.isConnected, drawn, "the redraw after opening");
  assert.deepEqual(await badge(), offline, "after the open");

  await backend.restartService();
  await card(page, "离线号").locator("[data-open-login]").click();
  await waitUntil(page, () => document.getElementById("sync-badge").textContent === "已安全同步", null,
    async () => `the synchronised badge; it reads ${JSON.stringify(await badge())}`);
  assert.deepEqual(await badge(), ["已安全同步", "local-badge"]);
  // That synchronisation carried the account added offline to the service.
  const other = await backend.harness();
  const otherPage = await pageOn(t, other, { waitFor: "#login-form" });
  await signIn(otherPage, "grace@example.com");
  await waitUntil(otherPage, () => document.querySelectorAll(".account-card").length === 1, null, "the synchronised card");
  assert.deepEqual(await cardLabels(otherPage), ["离线号"]);
  assert.deepEqual(page.problems.concat(otherPage.problems), []);
});

test("a refused sign-in, then a second notice five seconds later: each stays seven seconds", async (t) => {
  const backend = await startRealBackend(t);
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form", clock: true });
  await page.fill("#login-email", "nobody@example.com");
  await page.fill("#login-password", PASSWORD);
  await page.click("#login-form button[type=submit]");
  await expectMessage(page, "#auth-message", "邮箱或密码错误。", "error");
  await page.clock.runFor(5000);
  assert.equal(await page.locator("#auth-message").isVisible(), true);

  await page.click("#auth-tabs [data-auth-view=register]");
  await page.fill("#register-email", "nobody@example.com");
  await page.fill("#register-password", PASSWORD);
  await page.fill("#register-confirm", `${PASSWORD}x`);
  await page.click("#register-form button[type=submit]");
  await expectMessage(page, "#auth-message", "两次输入的密码不一致。", "error");
  // The first message's timer would have hidden the area here.
  await page.clock.runFor(6999);
  assert.equal(await page.locator("#auth-message").isVisible(), true);
  assert.equal(await page.textContent("#auth-message"), "两次输入的密码不一致。");
  await page.clock.runFor(1);
  assert.equal(await page.locator("#auth-message").isHidden(), true);
});

test("the page runs under its content security policy", async (t) => {
  const backend = await startRealBackend(t);
  const machine = await backend.harness();
  const response = await fetch(machine.url);
  const policy = response.headers.get("content-security-policy");
  assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  // An inline script runs while it is appended, if at all; the report of the refusal comes as an
  // event afterwards. Without that event by the deadline, the comparison below shows none arrived.
  const outcome = await page.evaluate(() => new Promise((resolve) => {
    const violations = [];
    const settle = () => resolve({ ran: window.__injected === true, violations });
    document.addEventListener("securitypolicyviolation", (event) => {
      violations.push(event.violatedDirective);
      settle();
    });
    setTimeout(settle, 10000);
    const script = document.createElement("script");
    script.textContent = "window.__injected = true;";
    document.body.append(script);
  }));
  assert.deepEqual(outcome, { ran: false, violations: ["script-src-elem"] });
});

test("the look: sign-in screen, four cards, the add dialog and the narrow window", async (t) => {
  const backend = await startRealBackend(t);
  const machine = await backend.harness();
  const page = await pageOn(t, machine, { waitFor: "#login-form" });
  await screenshot(page, "sign-in");
  const authColumns = () => page.evaluate(() => getComputedStyle(document.querySelector(".auth-layout")).gridTemplateColumns.split(" ").length);
  assert.equal(await authColumns(), 2);
  await page.setViewportSize({ width: 900, height: 780 });
  assert.equal(await authColumns(), 1);
  await page.setViewportSize({ width: 1180, height: 780 });

  const email = "a.very.long.mailbox.name.for.the.chip@lanfan-example-company.com";
  await signUp(page, email);
  // The empty note spans both columns.
  await page.locator(".empty-state").waitFor({ state: "visible" });
  const spans = await page.evaluate(() => [
    document.querySelector(".empty-state").getBoundingClientRect().width,
    document.getElementById("account-list").getBoundingClientRect().width,
  ]);
  assert.equal(spans[0], spans[1]);

  const longLabel = "这是一个非常非常长的账号名称用来检查卡片标题在一行之内以省略号截断而不会撑宽卡片";
  await addAccount(page, { platform: "douyin", label: "品牌官方主号" });
  await addAccount(page, { platform: "xiaohongshu", label: longLabel, browserId: "chrome" });
  await addAccount(page, { platform: "youtube", label: "Global Channel" });
  await addAccount(page, { platform: "ghost", label: "Newsletter", custom: { loginUrl: "https://news.example.com/ghost/" } });
  // Every add opened its account; the last synchronisation after opening has come back.
  await waitUntil(page, () => document.getElementById("opened-count").textContent === "4", null, "four opened profiles");
  await page.mouse.move(0, 0);
  await screenshot(page, "dashboard");

  // Long texts are cut on one line and widen nothing.
  const cut = await page.evaluate(() => {
    const chip = document.getElementById("user-email");
    const title = Array.from(document.querySelectorAll(".account-card h3")).find((h3) => h3.textContent.length > 30);
    const cards = Array.from(document.querySelectorAll(".account-card")).map((element) => element.getBoundingClientRect().width);
    const style = (element) => getComputedStyle(element);
    return {
      chip: [chip.getBoundingClientRect().width <= 190, chip.scrollWidth > chip.clientWidth, style(chip).textOverflow, style(chip).whiteSpace],
      title: [title.scrollWidth > title.clientWidth, style(title).textOverflow, style(title).whiteSpace],
      cardsEqual: cards.every((width) => width === cards[0]),
      pageFits: document.documentElement.scrollWidth <= window.innerWidth,
    };
  });
  assert.deepEqual(cut, {
    chip: [true, true, "ellipsis", "nowrap"],
    title: [true, "ellipsis", "nowrap"],
    cardsEqual: true,
    pageFits: true,
  });

  await page.click("#add-account");
  await screenshot(page, "add-dialog");
  await page.click("#close-dialog");

  const columns = () => page.evaluate(() => getComputedStyle(document.getElementById("account-list")).gridTemplateColumns.split(" ").length);
  assert.equal(await columns(), 2);
  await page.setViewportSize({ width: 981, height: 780 });
  assert.equal(await columns(), 2);
  await page.setViewportSize({ width: 980, height: 780 });
  assert.equal(await columns(), 1);
  await page.setViewportSize({ width: 900, height: 780 });
  assert.equal(await columns(), 1);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  await page.mouse.move(0, 0);
  await screenshot(page, "dashboard-900", { fullPage: true });
  assert.deepEqual(page.problems, []);
});
