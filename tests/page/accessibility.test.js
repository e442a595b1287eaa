// The page for keyboard and screen-reader users: axe-core on every screen and dialog, what the
// accessibility tree says of tabs, dialogs and card buttons, and where the focus goes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { sharedBrowser, fakePage, expectMessage, waitUntil } from "./support/fixture.js";
import { fakeBackend, signedIn, account, deferred, CATALOGUE } from "./support/fake-backend.js";

const browser = sharedBrowser();
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// axe-core's violations on the page as it is now: rule, then the offending elements.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) {
    // Evaluated through the debugging protocol, which the page's script policy does not govern.
    await page.evaluate(AXE);
  }
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
}

// Every platform of the fake catalogue on a card, so that each badge colour is checked.
function accountsOfEveryPlatform() {
  return CATALOGUE.map((row) => account({ platform: row.id, label: `${row.name}号`, lastOpenedAt: row.id === "douyin" ? 1740795000 : null }));
}

function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    const card = element?.closest(".account-card");
    return {
      card: card ? card.querySelector("h3").textContent : null,
      control: element?.id || element?.textContent?.trim() || element?.tagName,
    };
  });
}

test("axe-core finds nothing on any sign-in view, the dashboard or a dialog", async (t) => {
  const backend = fakeBackend();
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#login-form" });
  const checked = {};
  checked.login = await axeViolations(page);
  await page.click("#auth-tabs [data-auth-view=register]");
  checked.register = await axeViolations(page);
  await page.fill("#register-email", "new@example.com");
  await page.fill("#register-password", "password-1");
  await page.fill("#register-confirm", "password-1");
  await page.click("#register-form button[type=submit]");
  await page.locator("#verify-form").waitFor({ state: "visible" });
  checked["verify with its notice"] = await axeViolations(page);
  await page.click("#auth-tabs [data-auth-view=login]");
  await page.click("#login-form [data-auth-view=forgot]");
  checked.forgot = await axeViolations(page);
  await page.fill("#forgot-email", "new@example.com");
  await page.click("#forgot-form button[type=submit]");
  await page.locator("#reset-form").waitFor({ state: "visible" });
  checked.reset = await axeViolations(page);

  backend.state.accounts.push(...accountsOfEveryPlatform(), account({ platform: "retired", label: "旧平台号" }));
  await page.click("#auth-tabs [data-auth-view=login]");
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await page.locator(".account-card").first().waitFor();
  checked.dashboard = await axeViolations(page);
  await page.click("#add-account");
  checked["add dialog"] = await axeViolations(page);
  await page.selectOption("#platform", "custom");
  checked["add dialog, custom platform"] = await axeViolations(page);
  backend.add_account = () => { throw "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。"; };
  await page.fill("#custom-login-url", "https://blog.example.com/");
  await page.fill("#custom-name", "公司博客");
  await page.fill("#label", "主号");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#account-dialog-message", "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。", "error");
  checked["add dialog with a failure"] = await axeViolations(page);
  await page.click("#cancel-dialog");
  await page.locator("[data-delete]").first().click();
  checked["delete dialog"] = await axeViolations(page);
  const expected = Object.fromEntries(Object.keys(checked).map((name) => [name, []]));
  assert.deepEqual(checked, expected);
});

test("names and states that assistive technology reads", async (t) => {
  const backend = fakeBackend({ accounts: [account({ platform: "zhihu", label: "知识号" }), account({ platform: "youtube", label: "Channel" })] });
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#login-form" });
  assert.equal(await page.getByRole("main").count(), 1);
  const pressed = () => page.evaluate(() => Array.from(document.querySelectorAll("#auth-tabs button")).map((tab) => [tab.textContent, tab.getAttribute("aria-pressed")]));
  const tabs = [
    [null, [["登录", "true"], ["注册", "false"]]],
    ["#auth-tabs [data-auth-view=register]", [["登录", "false"], ["注册", "true"]]],
    ["#auth-tabs [data-auth-view=login]", [["登录", "true"], ["注册", "false"]]],
    ["#login-form [data-auth-view=forgot]", [["登录", "false"], ["注册", "false"]]],
  ];
  for (const [click, state] of tabs) {
    if (click) {
      await page.click(click);
    }
    assert.deepEqual(await pressed(), state, click ?? "at load");
  }
  await page.click("#forgot-form [data-auth-view=login]");
  assert.equal(await page.getByRole("button", { name: "登录", pressed: true }).count(), 1);

  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await page.locator(".account-card").first().waitFor();
  await page.click("#add-account");
  assert.equal(await page.getByRole("dialog", { name: "添加平台账号" }).isVisible(), true);
  await page.click("#cancel-dialog");
  await page.locator("[data-delete]").first().click();
  assert.equal(await page.getByRole("dialog", { name: "删除这个账号？" }).isVisible(), true);
  await page.keyboard.press("Escape");

  // Each card button is described by its account: label and platform, as the tree computes it.
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: ".card-actions button:not([hidden])" });
  const described = [];
  for (const nodeId of nodeIds) {
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    described.push([nodes[0].name.value, nodes[0].description?.value ?? null]);
  }
  assert.deepEqual(described, [
    ["登录／打开账号", "知识号 知乎"], ["打开创作中心", "知识号 知乎"], ["删除", "知识号 知乎"],
    ["登录／打开账号", "Channel YouTube"], ["打开创作中心", "Channel YouTube"], ["删除", "Channel YouTube"],
  ]);
  // The badge's glyph repeats the platform name: the tree leaves it out.
  const { nodeIds: badges } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: ".platform-icon" });
  for (const nodeId of badges) {
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    assert.equal(nodes[0].ignored, true);
  }
});

test("the keyboard focus survives every redraw of the cards", async (t) => {
  const backend = fakeBackend({
    accounts: [
      account({ platform: "zhihu", label: "甲" }),
      account({ platform: "youtube", label: "乙" }),
      account({ platform: "haokan", label: "丙" }),
    ],
  });
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#login-form" });
  // Signing in and out: the focus starts on the new screen's first field.
  assert.equal((await focused(page)).control, "login-email");
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.press("#login-password", "Enter");
  await page.locator(".account-card").first().waitFor();
  assert.equal((await focused(page)).control, "category-filter");

  // Open by keyboard: the same button of the redrawn card keeps the focus, and Tab goes on
  // within that card.
  const syncs = () => page.evaluate(() => document.getElementById("opened-count").textContent);
  await page.locator(".account-card", { hasText: "甲" }).locator("[data-open-login]").focus();
  await page.keyboard.press("Enter");
  await waitUntil(page, () => document.getElementById("opened-count").textContent === "1", null, "the redraw after opening");
  assert.equal(await syncs(), "1");
  assert.deepEqual(await focused(page), { card: "甲", control: "登录／打开账号" });
  await page.keyboard.press("Tab");
  assert.deepEqual(await focused(page), { card: "甲", control: "打开创作中心" });

  // Delete by keyboard: the focus goes to the card now in its place; Tab goes on from there.
  await page.keyboard.press("Tab");
  assert.deepEqual(await focused(page), { card: "甲", control: "删除" });
  await page.keyboard.press("Enter");
  assert.equal((await focused(page)).control, "取消");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 2, null, "the redraw after deleting");
  assert.deepEqual(await focused(page), { card: "乙", control: "登录／打开账号" });
  await page.keyboard.press("Tab");
  assert.deepEqual(await focused(page), { card: "乙", control: "打开创作中心" });

  // The last card deleted: the add button takes the focus.
  await page.locator(".account-card", { hasText: "丙" }).locator("[data-delete]").focus();
  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 1, null, "the second deletion");
  assert.deepEqual(await focused(page), { card: "乙", control: "登录／打开账号" });
  await page.locator("[data-delete]").focus();
  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.locator(".empty-state").waitFor();
  assert.equal((await focused(page)).control, "add-account");

  // Typing a search redraws the list and leaves the focus in the search box.
  await page.focus("#search");
  await page.keyboard.type("没有");
  assert.equal((await focused(page)).control, "search");

  await page.focus("#logout");
  await page.keyboard.press("Enter");
  await page.locator("#login-form").waitFor({ state: "visible" });
  assert.equal((await focused(page)).control, "login-email");
});

test("a redraw while the delete dialog is open does not drop the focus to the page", async (t) => {
  const backend = fakeBackend({
    status: signedIn(),
    accounts: [
      account({ platform: "zhihu", label: "甲" }),
      account({ platform: "youtube", label: "乙" }),
      account({ platform: "haokan", label: "丙" }),
    ],
  });
  const { page } = await fakePage(t, browser(), backend, { waitFor: ".account-card" });
  const card = (label) => page.locator(".account-card", { hasText: label });

  // Opening one account synchronises the list; that answer arrives while the dialog for another
  // account is open, and the cards are drawn anew under it.
  async function deleteDialogOverARedraw(label) {
    const held = deferred();
    backend.sync_accounts = () => held.promise;
    await page.evaluate(() => { for (const c of document.querySelectorAll(".account-card")) c.dataset.old = "1"; });
    await card("甲").locator("[data-open-login]").click();
    await card(label).locator("[data-delete]").focus();
    await page.keyboard.press("Enter");
    assert.equal((await focused(page)).control, "取消");
    held.resolve(backend.state.accounts);
    await waitUntil(page, () => document.querySelector(".account-card[data-old]") === null, null, "the redraw");
    backend.sync_accounts = () => backend.state.accounts;
  }

  // Cancelled: back to the same button of the same account.
  await deleteDialogOverARedraw("乙");
  await page.keyboard.press("Escape");
  await waitUntil(page, () => !document.getElementById("delete-dialog").contains(document.activeElement), null, "the dialog to close");
  await waitUntil(page, () => document.activeElement?.closest(".account-card") != null, null, "the focus back on a card");
  assert.deepEqual(await focused(page), { card: "乙", control: "删除" });

  // Deleted: the card now in its place, as after any deletion.
  await deleteDialogOverARedraw("乙");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await waitUntil(page, () => document.querySelectorAll(".account-card").length === 2, null, "the redraw after deleting");
  // The focus is placed once the deletion's synchronisation has ended, after the redraw.
  await waitUntil(page, () => document.activeElement?.closest(".account-card") != null, null, "the focus on a card");
  assert.deepEqual(await focused(page), { card: "丙", control: "登录／打开账号" });
});

test("at 200% zoom every focused control of the dashboard is clear of the top bar", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: accountsOfEveryPlatform() });
  // 1180x780 at 200%: half the room in CSS pixels, twice the device pixels.
  const { page } = await fakePage(t, browser(), backend, { viewport: { width: 590, height: 390 }, deviceScaleFactor: 2, waitFor: ".account-card" });
  const spot = () => page.evaluate(() => {
    const element = document.activeElement;
    const box = element.getBoundingClientRect();
    const bar = document.querySelector(".topbar").getBoundingClientRect();
    return {
      what: element.id || `${element.closest(".account-card")?.querySelector("h3").textContent ?? ""} ${element.textContent.trim()}`,
      inApp: document.getElementById("app-screen").contains(element),
      inTopBar: element.closest(".topbar") !== null,
      clear: box.top >= bar.bottom - 0.5 && box.bottom <= window.innerHeight + 0.5,
    };
  });
  const seen = [];
  for (const key of ["Tab", "Shift+Tab"]) {
    await page.evaluate(() => document.activeElement?.blur());
    for (let step = 0; step < 60; step += 1) {
      await page.keyboard.press(key);
      const now = await spot();
      if (!now.inApp) {
        break;
      }
      seen.push(now.what);
      if (!now.inTopBar) {
        assert.equal(now.clear, true, `${key}: ${now.what} lies under the top bar or below the window`);
      }
    }
  }
  // Both ways went over every card.
  assert.ok(seen.filter((what) => what.endsWith("删除")).length >= 2 * CATALOGUE.length, seen.join(" | "));
});
