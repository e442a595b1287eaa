// Dashboard and dialogs against a scripted back end: unknown platforms, filter and picker
// corners, and failures of single commands that the real back end gives only by accident.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedBrowser, fakePage, expectMessage, authViewState, waitUntil, addFinished } from "./support/fixture.js";
import { fakeBackend, signedIn, signedOut, account, CATALOGUE } from "./support/fake-backend.js";
import { screenshot } from "./support/browser.js";

const browser = sharedBrowser();

async function dashboard(t, backend) {
  return fakePage(t, browser(), backend, { waitFor: "#account-list > *" });
}

function cards(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#account-list .account-card")).map((card) => ({
    badge: card.querySelector(".platform-icon").textContent,
    color: card.querySelector(".platform-icon").style.backgroundColor,
    label: card.querySelector("h3").textContent,
    name: card.querySelector(".account-title p").textContent,
    browser: card.querySelector("[data-browser]").textContent,
    opened: card.querySelector("[data-opened]").textContent,
    status: card.querySelector(".status").textContent,
    workspace: !card.querySelector("[data-open-workspace]").hidden,
  })));
}

function counters(page) {
  return page.evaluate(() => ["total-count", "platform-count", "opened-count"].map((id) => document.getElementById(id).textContent));
}

function emptyNote(page) {
  return page.evaluate(() => {
    const note = document.querySelector("#account-list .empty-state");
    return note && [note.querySelector("strong").textContent, note.querySelector("p").textContent];
  });
}

test("cards show each account through its catalogue row, or a fallback row", async (t) => {
  const opened = 1740795000; // 2025-03-01 10:10 in Shanghai
  const backend = fakeBackend({
    status: signedIn(),
    accounts: [
      account({ platform: "douyin", label: "品牌主号", browser: "chrome", lastOpenedAt: opened }),
      account({ platform: "douyin", label: "抖音小号", lastOpenedAt: 0 }),
      account({ platform: "haokan", label: "好看号", browser: "CHROME" }),
      account({ platform: "custom", label: "公司博客", customName: "公司站", customWorkspaceUrl: "https://blog.example.com/admin" }),
      account({ platform: "retired", label: "旧平台号" }),
      account({ platform: "retired", label: "旧平台自带后台", customName: "老站", customWorkspaceUrl: "https://old.example.com/admin" }),
    ],
  });
  const { page } = await dashboard(t, backend);
  const shown = await cards(page);
  assert.deepEqual(shown.map((card) => [card.badge, card.color, card.label, card.name, card.browser, card.status, card.workspace]), [
    ["抖", "rgb(17, 24, 39)", "品牌主号", "抖音", "Google Chrome", "档案已建立", true],
    ["抖", "rgb(17, 24, 39)", "抖音小号", "抖音", "Microsoft Edge", "等待首次登录", true],
    ["好", "rgb(36, 104, 242)", "好看号", "好看视频", "Microsoft Edge", "等待首次登录", false],
    ["+", "rgb(20, 86, 216)", "公司博客", "公司站", "Microsoft Edge", "等待首次登录", true],
    ["号", "rgb(20, 86, 216)", "旧平台号", "retired", "Microsoft Edge", "等待首次登录", false],
    ["号", "rgb(20, 86, 216)", "旧平台自带后台", "老站", "Microsoft Edge", "等待首次登录", true],
  ]);
  const expectedOpened = await page.evaluate((seconds) => new Intl.DateTimeFormat("zh-CN", { dateStyle: "short", timeStyle: "short" }).format(new Date(seconds * 1000)), opened);
  assert.equal(shown[0].opened, expectedOpened);
  assert.match(shown[0].opened, /2025\/3\/1.*10:10/);
  assert.deepEqual(shown.slice(1).map((card) => card.opened), Array(5).fill("尚未打开"));
  // Two douyin accounts count as one platform; a lastOpenedAt of 0 is not an opened profile.
  assert.deepEqual(await counters(page), ["6", "4", "1"]);
});

test("search and category filter narrow the cards but not the counters", async (t) => {
  const backend = fakeBackend({
    status: signedIn(),
    accounts: [
      account({ platform: "douyin", label: "Brand Main", lastOpenedAt: 1740795000 }),
      account({ platform: "zhihu", label: "知识号" }),
      account({ platform: "youtube", label: "Global Channel" }),
      account({ platform: "custom", label: "公司博客", customName: "Acme Blog" }),
      account({ platform: "retired", label: "旧平台号" }),
    ],
  });
  const { page } = await dashboard(t, backend);
  const categories = await page.evaluate(() => Array.from(document.querySelectorAll("#category-filter option")).map((option) => [option.value, option.textContent]));
  assert.deepEqual(categories, [["", "全部分类"], ...[...new Set(CATALOGUE.map((row) => row.category))].map((category) => [category, category])]);

  const cases = [
    { category: "", query: "", labels: ["Brand Main", "知识号", "Global Channel", "公司博客", "旧平台号"] },
    { category: "", query: "  brand MAIN ", labels: ["Brand Main"] },
    { category: "", query: "youtube", labels: ["Global Channel"] },           // platform name
    { category: "", query: "acme", labels: ["公司博客"] },                    // custom name
    { category: "", query: "自定义", labels: [] },                            // catalogue name replaced by the custom name
    { category: "", query: "国内文章媒体", labels: [] },                      // a category is not searched
    { category: "", query: "retired", labels: ["旧平台号"] },                 // fallback name is the platform id
    { category: "", query: "n 抖音", labels: ["Brand Main"] },                // label, a space, the name
    { category: "国内文章媒体", query: "", labels: ["知识号"] },
    { category: "海外视频与社交", query: "知识", labels: [] },
  ];
  for (const c of cases) {
    await page.selectOption("#category-filter", c.category);
    await page.fill("#search", c.query);
    const labels = (await cards(page)).map((card) => card.label);
    assert.deepEqual(labels, c.labels, `category ${JSON.stringify(c.category)}, query ${JSON.stringify(c.query)}`);
    assert.deepEqual(await emptyNote(page), c.labels.length ? null : ["没有找到匹配的账号", "换一个分类或关键词试试。"]);
    assert.deepEqual(await counters(page), ["5", "5", "1"]);
  }
});

test("the platform picker: grouped by category, filtered, custom fields as the row asks", async (t) => {
  const { page } = await dashboard(t, fakeBackend({ status: signedIn() }));
  await page.click("#add-account");
  const groups = await page.evaluate(() => Array.from(document.querySelectorAll("#platform optgroup")).map((group) => [group.label, Array.from(group.children).map((option) => option.value)]));
  assert.deepEqual(groups, [
    ["国内视频与图文", ["douyin", "haokan"]],
    ["国内文章媒体", ["zhihu"]],
    ["海外视频与社交", ["youtube"]],
    ["海外文章与订阅媒体", ["ghost"]],
    ["自定义平台", ["custom"]],
  ]);
  const fields = () => page.evaluate(() => ({
    value: document.getElementById("platform").value,
    block: !document.getElementById("custom-fields").hidden,
    name: !document.getElementById("custom-name-field").hidden,
    nameRequired: document.getElementById("custom-name").required,
    urlRequired: document.getElementById("custom-login-url").required,
  }));
  assert.deepEqual(await fields(), { value: "douyin", block: false, name: false, nameRequired: false, urlRequired: false });
  await page.selectOption("#platform", "ghost");
  assert.deepEqual(await fields(), { value: "ghost", block: true, name: false, nameRequired: false, urlRequired: true });
  await page.selectOption("#platform", "custom");
  assert.deepEqual(await fields(), { value: "custom", block: true, name: true, nameRequired: true, urlRequired: true });
  // The chosen platform stays chosen while it is still offered.
  await page.fill("#platform-search", "  自定义 ");
  assert.deepEqual(await fields(), { value: "custom", block: true, name: true, nameRequired: true, urlRequired: true });
  // Searching matches the name and the category.
  await page.fill("#platform-search", "文章");
  assert.deepEqual(await page.evaluate(() => Array.from(document.getElementById("platform").options).map((option) => option.value)), ["zhihu", "ghost"]);
  assert.deepEqual(await fields(), { value: "zhihu", block: false, name: false, nameRequired: false, urlRequired: false });
  await page.fill("#platform-search", "没有这个平台");
  assert.deepEqual(await fields(), { value: "", block: false, name: false, nameRequired: false, urlRequired: false });
  assert.equal(await page.locator("#platform option").count(), 0);
});

test("the add dialog sends only the custom values that the chosen platform uses", async (t) => {
  const cases = [
    {
      name: "custom values typed, then a platform without them",
      steps: [["custom", "  我的站 ", " https://my.example.com/login ", "https://my.example.com/admin"], ["douyin"]],
      sent: { platform: "douyin", customName: null, customLoginUrl: null, customWorkspaceUrl: null },
    },
    {
      name: "a platform that needs an address but is not custom",
      steps: [["custom", "我的站", "https://my.example.com/login", ""], ["ghost"]],
      sent: { platform: "ghost", customName: null, customLoginUrl: "https://my.example.com/login", customWorkspaceUrl: null },
    },
    {
      name: "an unfinished address for the custom platform, then a platform without addresses",
      steps: [["custom", "我的站", "not an address", "also not"], ["zhihu"]],
      sent: { platform: "zhihu", customName: null, customLoginUrl: null, customWorkspaceUrl: null },
    },
    {
      name: "the custom platform",
      steps: [["custom", "  我的站 ", " https://my.example.com/login ", " https://my.example.com/admin "]],
      sent: { platform: "custom", customName: "我的站", customLoginUrl: "https://my.example.com/login", customWorkspaceUrl: "https://my.example.com/admin" },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { page, server } = await dashboard(t, fakeBackend({ status: signedIn() }));
      await page.click("#add-account");
      for (const [platform, name, login, workspace] of c.steps) {
        await page.selectOption("#platform", platform);
        if (name !== undefined) {
          await page.fill("#custom-name", name);
          await page.fill("#custom-login-url", login);
          await page.fill("#custom-workspace-url", workspace);
        }
      }
      await page.fill("#label", "  主号  ");
      await page.selectOption("#browser", "chrome");
      await page.click("#account-form button[type=submit]");
      await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
      assert.deepEqual(server.callsOf("add_account")[0].args, { label: "主号", browser: "chrome", ...c.sent });
    });
  }
});

test("adding: dialog closes and resets, list synchronised, the new account opened", async (t) => {
  const backend = fakeBackend({ status: signedIn() });
  const { page, server } = await dashboard(t, backend);
  await page.click("#add-account");
  await page.fill("#platform-search", "知");
  await page.fill("#label", "知识号");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
  await addFinished(page);
  assert.equal(await page.locator("#account-dialog").isVisible(), false);
  const created = backend.state.accounts[0];
  assert.deepEqual(server.calls.filter((call) => call.cmd !== "auth_status").slice(-4).map((call) => [call.cmd, call.args]), [
    ["add_account", { platform: "zhihu", label: "知识号", browser: "chrome", customName: null, customLoginUrl: null, customWorkspaceUrl: null }],
    ["sync_accounts", {}],
    ["open_account", { id: created.id, target: "login" }],
    ["sync_accounts", {}],
  ]);
  assert.deepEqual((await cards(page)).map((card) => [card.label, card.status]), [["知识号", "档案已建立"]]);
  // The reset form holds its markup values; opening it again offers the whole catalogue with
  // the platform that the reset left selected.
  await page.click("#add-account");
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById("platform-search").value, document.getElementById("label").value,
    document.getElementById("platform").value, document.getElementById("browser").value,
    document.getElementById("platform").options.length,
  ]), ["", "", "zhihu", "chrome", CATALOGUE.length]);
});

// Where the add dialog's message area shows, and whether it is what the user sees there.
function dialogMessageSpot(page) {
  return page.evaluate(() => {
    const area = document.getElementById("account-dialog-message");
    const submit = document.querySelector("#account-form button[type=submit]");
    const box = area.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return {
      onTop: top === area || area.contains(top),
      inDialog: document.getElementById("account-dialog").contains(area),
      gapToButtons: Math.round(submit.getBoundingClientRect().top - box.bottom),
      inViewport: box.top >= 0 && box.bottom <= window.innerHeight,
      role: area.getAttribute("role"),
      focusInDialog: document.getElementById("account-dialog").contains(document.activeElement),
    };
  });
}

test("adding is refused: the failure shows inside the dialog, which stays open with what was typed", async (t) => {
  // The usual first failure on Linux: the preselected browser is not installed.
  const backend = fakeBackend({ status: signedIn() });
  const add = backend.add_account;
  backend.add_account = () => { throw "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。"; };
  const { page, server } = await dashboard(t, backend);
  await page.click("#add-account");
  await page.fill("#label", "主号");
  await page.focus("#account-form button[type=submit]");
  await page.keyboard.press("Enter");
  await expectMessage(page, "#account-dialog-message", "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。", "error");
  assert.deepEqual(await dialogMessageSpot(page), { onTop: true, inDialog: true, gapToButtons: 22, inViewport: true, role: "alert", focusInDialog: true });
  // The busy button gave the focus back once the call had ended.
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector("#account-form button[type=submit]")), true);
  assert.equal(await page.locator("#message").isHidden(), true);
  assert.equal(await page.locator("#account-dialog").isVisible(), true);
  assert.equal(await page.inputValue("#label"), "主号");
  assert.equal(server.callsOf("open_account").length, 0);
  await page.mouse.move(0, 0);
  await screenshot(page, "add-dialog-failed");

  // A second try with the other browser succeeds: the failure goes with the dialog.
  backend.add_account = add;
  await page.selectOption("#browser", "edge");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
  await page.click("#add-account");
  assert.equal(await page.locator("#account-dialog-message").isHidden(), true);
});

test("opening the new account fails: the dialog says so, reset, and the account is listed", async (t) => {
  const backend = fakeBackend({ status: signedIn() });
  backend.open_account = () => { throw "无法启动本机浏览器：Permission denied (os error 13)"; };
  const { page, server } = await dashboard(t, backend);
  await page.click("#add-account");
  await page.fill("#label", "主号");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#account-dialog-message", "无法启动本机浏览器：Permission denied (os error 13)", "error");
  assert.equal((await dialogMessageSpot(page)).onTop, true);
  assert.equal(await page.locator("#account-dialog").isVisible(), true);
  // The account exists: sending the form again must not add it twice.
  assert.equal(await page.inputValue("#label"), "");
  assert.deepEqual((await cards(page)).map((card) => card.label), ["主号"]);
  assert.equal(server.callsOf("add_account").length, 1);
  assert.equal(await page.locator("#message").isHidden(), true);
});

test("the add dialog cannot be sent without a platform, a label or a required address", async (t) => {
  const { page, server } = await dashboard(t, fakeBackend({ status: signedIn() }));
  await page.click("#add-account");
  await page.fill("#label", "主号");
  await page.fill("#platform-search", "没有这个平台");
  await page.click("#account-form button[type=submit]");
  await page.fill("#platform-search", "");
  await page.fill("#label", "");
  await page.click("#account-form button[type=submit]");
  await page.fill("#label", "主号");
  await page.selectOption("#platform", "ghost");
  await page.click("#account-form button[type=submit]");
  await page.fill("#custom-login-url", "not a url");
  await page.click("#account-form button[type=submit]");
  assert.equal(server.callsOf("add_account").length, 0);
  assert.equal(await page.locator("#account-dialog").isVisible(), true);
  // Close and cancel keep what was typed.
  await page.click("#close-dialog");
  await page.click("#add-account");
  assert.equal(await page.inputValue("#custom-login-url"), "not a url");
  await page.click("#cancel-dialog");
  assert.equal(await page.locator("#account-dialog").isVisible(), false);
});

test("opening an account, and a failed refresh after adding", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ platform: "youtube", label: "Channel" })] });
  const { page, server } = await dashboard(t, backend);
  await page.click("[data-open-workspace]");
  await expectMessage(page, "#message", "已打开该账号的创作中心。", "success");
  assert.deepEqual(server.callsOf("open_account")[0].args, { id: backend.state.accounts[0].id, target: "workspace" });
  await waitUntil(page, () => document.querySelector(".status").textContent === "档案已建立", null, "the opened status");

  backend.open_account = () => { throw "请先登录岚帆账号。"; };
  await page.click("[data-open-login]");
  await expectMessage(page, "#message", "请先登录岚帆账号。", "error");

  // Synchronisation and its fallback both fail after an add: the new account is not opened.
  backend.sync_accounts = () => { throw "账号清单暂未同步：网络错误"; };
  backend.list_accounts = () => { throw "无法读取账号列表：磁盘错误"; };
  const opens = server.callsOf("open_account").length;
  await page.click("#add-account");
  await page.fill("#label", "第二个");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#account-dialog-message", "无法读取账号列表：磁盘错误", "error");
  assert.equal(server.callsOf("open_account").length, opens);
  assert.deepEqual((await cards(page)).map((card) => card.label), ["Channel"]);
});

test("a deletion that the back end refuses is reported", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "已不在" })] });
  backend.delete_account = () => { throw "没有找到这个账号。"; };
  const { page } = await dashboard(t, backend);
  await page.click("[data-delete]");
  await page.click("#delete-dialog button[value=confirm]");
  await expectMessage(page, "#message", "没有找到这个账号。", "error");
});

test("entering the dashboard: synchronised, offline, or falling back to the local list", async (t) => {
  const local = [account({ label: "本机账号" })];
  const cases = [
    {
      name: "synchronised",
      status: signedIn(),
      badge: ["已安全同步", "local-badge"],
      message: null,
      // The sign-in state after the synchronisation decides the badge.
      calls: ["auth_status", "list_platforms", "sync_accounts", "auth_status"],
    },
    {
      name: "signed in with a notice",
      status: signedIn({ message: "欢迎回来" }),
      badge: ["已安全同步", "local-badge"],
      message: ["欢迎回来", "info"],
      calls: ["auth_status", "list_platforms", "sync_accounts", "auth_status"],
    },
    {
      name: "offline",
      status: signedIn({ offline: true, message: "无法连接岚帆账号服务，正在使用离线宽限。" }),
      badge: ["离线宽限中", "local-badge warning"],
      message: ["无法连接岚帆账号服务，正在使用离线宽限。", "error"],
      calls: ["auth_status", "list_platforms", "list_accounts"],
    },
    {
      name: "synchronisation failing",
      status: signedIn(),
      syncFails: "账号清单暂未同步：账号服务返回错误（502）。",
      badge: ["未同步", "local-badge warning"],
      message: ["账号清单暂未同步：账号服务返回错误（502）。 已继续使用本机账号清单。", "error"],
      calls: ["auth_status", "list_platforms", "sync_accounts", "list_accounts"],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const backend = fakeBackend({ status: c.status, accounts: local });
      if (c.syncFails) {
        backend.sync_accounts = () => { throw c.syncFails; };
      }
      const { page, server } = await dashboard(t, backend);
      assert.deepEqual(await page.evaluate(() => [document.getElementById("sync-badge").textContent, document.getElementById("sync-badge").className]), c.badge);
      if (c.message) {
        await expectMessage(page, "#message", ...c.message);
      } else {
        assert.equal(await page.locator("#message").isHidden(), true);
      }
      const last = c.calls.at(-1);
      await server.arrived(last, c.calls.filter((cmd) => cmd === last).length);
      assert.deepEqual(server.calls.map((call) => call.cmd), c.calls);
      assert.deepEqual((await cards(page)).map((card) => card.label), ["本机账号"]);
      assert.equal(await page.textContent("#user-email"), "writer@example.com");
    });
  }
});

test("no list at all on entering: the dashboard stays, empty, and says why", async (t) => {
  const backend = fakeBackend({ status: signedIn() });
  backend.sync_accounts = () => { throw "账号清单暂未同步：网络错误"; };
  backend.list_accounts = () => { throw "无法读取账号列表：权限不足 (os error 13)"; };
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#app-screen" });
  await expectMessage(page, "#message", "无法读取账号列表：权限不足 (os error 13)", "error");
  const state = await authViewState(page);
  assert.equal(state.authShown, false);
  assert.equal(state.appShown, true);
  assert.equal(await page.locator("#account-list > *").count(), 0);
  assert.deepEqual(await counters(page), ["0", "0", "0"]);
});

test("signing out: a failure keeps the dashboard; success returns to the login view", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "主号" })] });
  const failures = ["本机登录凭据格式损坏，请重新登录。"];
  backend.logout = () => { if (failures.length) throw failures.shift(); return null; };
  const { page } = await dashboard(t, backend);
  await page.click("#logout");
  await expectMessage(page, "#message", "本机登录凭据格式损坏，请重新登录。", "error");
  assert.equal((await authViewState(page)).appShown, true);
  await page.click("#logout");
  await page.locator("#auth-screen").waitFor({ state: "visible" });
  assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
});

test("signing in as someone else shows none of the earlier cards", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "甲的账号" })] });
  const { page } = await dashboard(t, backend);
  await page.click("#logout");
  await page.locator("#login-form").waitFor({ state: "visible" });
  backend.state.accounts = [];
  backend.sync_accounts = () => { throw "账号清单暂未同步：网络错误"; };
  backend.list_accounts = () => { throw "无法读取账号列表：磁盘错误"; };
  await page.fill("#login-email", "b@example.com");
  await page.fill("#login-password", "password-2");
  await page.click("#login-form button[type=submit]");
  await expectMessage(page, "#message", "无法读取账号列表：磁盘错误", "error");
  assert.equal(await page.locator(".account-card").count(), 0);
  assert.deepEqual(await counters(page), ["0", "0", "0"]);
});

test("the badge tells a failed synchronisation until one succeeds again", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "主号" })] });
  const { page, server } = await dashboard(t, backend);
  const badge = () => page.locator("#sync-badge").evaluate((element) => [element.textContent, element.className, getComputedStyle(element).color]);
  assert.deepEqual(await badge(), ["已安全同步", "local-badge", "rgb(20, 116, 73)"]);
  const steps = [
    { fails: true, shown: ["未同步", "local-badge warning", "rgb(138, 91, 0)"] },
    // A later failure keeps saying so; a success takes it back.
    { fails: true, shown: ["未同步", "local-badge warning", "rgb(138, 91, 0)"] },
    { fails: false, shown: ["已安全同步", "local-badge", "rgb(20, 116, 73)"] },
  ];
  for (const [index, step] of steps.entries()) {
    backend.sync_accounts = step.fails ? () => { throw "账号清单暂未同步：网络错误"; } : () => backend.state.accounts;
    await page.click("[data-open-login]");
    // This step's synchronisation has been answered (and, when it failed, its fallback asked).
    await server.arrived(step.fails ? "list_accounts" : "sync_accounts", step.fails ? index + 1 : index + 2);
    await waitUntil(page, (want) => document.getElementById("sync-badge").textContent === want, step.shown[0], `badge of step ${index}`);
    assert.deepEqual(await badge(), step.shown, `step ${index}`);
  }
});

test("the badge turns green only when the sign-in state says the synchronisation reached the service", async (t) => {
  // What auth_status answers before and after the synchronisation (a text: it fails with it).
  const online = signedIn();
  const offline = signedIn({ offline: true, message: "认证服务器暂时不可用，正在使用7天离线宽限。" });
  const cases = [
    { name: "online before and after", action: "open", answers: [online, online], badge: ["已安全同步", "local-badge"] },
    // The synchronisation answered the local list; the state is not asked again.
    { name: "offline before", action: "delete", answers: [offline], badge: ["离线宽限中", "local-badge warning"] },
    { name: "a renewal failed during the synchronisation", action: "open", answers: [online, offline], badge: ["离线宽限中", "local-badge warning"] },
    { name: "signed out meanwhile", action: "open", answers: [online, signedOut()], badge: ["未同步", "local-badge warning"] },
    { name: "no state to be had", action: "delete", answers: ["岚帆账号离线使用期限已结束，请联网重新登录。"], badge: ["未同步", "local-badge warning"] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const backend = fakeBackend({ status: online, accounts: [account({ label: "主号" }), account({ label: "副号" })] });
      const { page, server } = await dashboard(t, backend);
      const answers = [...c.answers];
      backend.auth_status = () => {
        const answer = answers.shift();
        if (typeof answer === "string") {
          throw answer;
        }
        return answer;
      };
      // Every refresh that synchronised sets the badge when it ends: a mark that only the page
      // can take away tells when.
      await page.evaluate(() => { document.getElementById("sync-badge").textContent = "mark"; });
      const start = server.calls.length;
      if (c.action === "open") {
        await page.click("[data-open-login]");
      } else {
        await page.click("[data-delete]");
        await page.click("#delete-dialog button[value=confirm]");
      }
      await waitUntil(page, () => document.getElementById("sync-badge").textContent !== "mark", null, "the badge after the synchronisation");
      assert.deepEqual(await page.locator("#sync-badge").evaluate((badge) => [badge.textContent, badge.className]), c.badge);
      assert.deepEqual(answers, [], "every sign-in state asked");
      assert.deepEqual(server.calls.slice(start).filter((call) => call.cmd === "auth_status" || call.cmd === "sync_accounts").map((call) => call.cmd),
        ["auth_status", "sync_accounts", "auth_status"].slice(0, c.answers.length + 1));
    });
  }
});

test("an open followed by a failed synchronisation shows both", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ platform: "youtube", label: "Channel" })] });
  backend.sync_accounts = () => { throw "账号清单暂未同步：网络错误"; };
  const cases = [
    ["[data-open-login]", "已打开独立账号窗口，请完成平台官方登录。"],
    ["[data-open-workspace]", "已打开该账号的创作中心。"],
  ];
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#account-list > *" });
  for (const [button, opened] of cases) {
    await page.click(button);
    await expectMessage(page, "#message", `${opened}\n账号清单暂未同步：网络错误 已继续使用本机账号清单。`, "error");
    // Two lines, each readable on its own.
    const lines = await page.locator("#message").evaluate((area) => {
      const range = document.createRange();
      range.selectNodeContents(area);
      return new Set(Array.from(range.getClientRects()).map((rect) => Math.round(rect.top))).size;
    });
    assert.equal(lines, 2);
  }
  // A failed synchronisation on its own (here: after a deletion) is the one line it was.
  await page.click("[data-delete]");
  await page.click("#delete-dialog button[value=confirm]");
  await expectMessage(page, "#message", "账号清单暂未同步：网络错误 已继续使用本机账号清单。", "error");
});

test("signing out leaves nothing of the signed-out user on either screen", async (t) => {
  const backend = fakeBackend({ accounts: [account({ platform: "zhihu", label: "知识号" })] });
  backend.login = () => { throw "AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。"; };
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#login-form", clock: true });
  // A refused sign-in leaves its message on the card; the next one succeeds.
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await expectMessage(page, "#auth-message", "邮箱或密码错误。", "error");
  backend.login = () => signedIn();
  for (const [id, value] of [["register-password", "password-2"], ["register-confirm", "password-2"], ["reset-password", "password-3"]]) {
    await page.locator(`#${id}`).evaluate((input, typed) => { input.value = typed; }, value);
  }
  await page.click("#login-form button[type=submit]");
  await page.locator("#account-list .account-card").waitFor();
  assert.equal(await page.locator("#auth-message").isHidden(), true);

  await page.selectOption("#category-filter", "国内文章媒体");
  await page.fill("#search", "知识");
  backend.delete_account = () => { throw "没有找到这个账号。"; };
  await page.click("[data-delete]");
  await page.click("#delete-dialog button[value=confirm]");
  await expectMessage(page, "#message", "没有找到这个账号。", "error");
  await page.click("#logout");
  await page.locator("#login-form").waitFor({ state: "visible" });

  const left = await page.evaluate(() => ({
    passwords: Array.from(document.querySelectorAll("input[type=password]")).map((input) => input.value),
    email: document.getElementById("login-email").value,
    search: document.getElementById("search").value,
    category: document.getElementById("category-filter").value,
    authMessage: document.getElementById("auth-message").hidden,
    message: document.getElementById("message").hidden,
  }));
  assert.deepEqual(left, { passwords: ["", "", "", ""], email: "writer@example.com", search: "", category: "", authMessage: true, message: true });
  // Nothing comes back later either: no timer of the earlier messages is left to fire.
  await page.clock.runFor(8000);
  assert.equal(await page.locator("#auth-message").isHidden(), true);

  // The next user sees all of their cards, unfiltered.
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await page.locator("#account-list .account-card").waitFor();
  assert.equal(await page.locator("#message").isHidden(), true);
  assert.deepEqual((await cards(page)).map((card) => card.label), ["知识号"]);
});
