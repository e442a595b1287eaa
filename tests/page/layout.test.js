// What a user of the window sees on their host: the host's own words and browser, a dialog that
// fits the window, messages that stay in their box and a layout that does not move on a timer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedBrowser, fakePage, expectMessage, waitUntil } from "./support/fixture.js";
import { fakeBackend, signedIn, account } from "./support/fake-backend.js";
import { screenshot } from "./support/browser.js";

const browser = sharedBrowser();

test("the host's own words and browser", async (t) => {
  const cases = [
    {
      host: "linux",
      windows: false,
      privacy: "服务器只同步平台名称和账号备注；Cookie、LocalStorage 和 IndexedDB 保存在当前系统用户中。",
      noBridge: "请从岚帆管家桌面客户端打开。",
      browser: "chrome",
      options: [["edge", "Microsoft Edge"], ["chrome", "Google Chrome（推荐）"]],
    },
    {
      host: "windows",
      windows: true,
      privacy: "服务器只同步平台名称和账号备注；Cookie、LocalStorage 和 IndexedDB 保存在当前Windows用户中。",
      noBridge: "请从岚帆管家Windows客户端打开。",
      browser: "edge",
      options: [["edge", "Microsoft Edge（推荐）"], ["chrome", "Google Chrome"]],
    },
  ];
  for (const c of cases) {
    await t.test(c.host, async (t) => {
      const backend = fakeBackend({ status: signedIn() });
      const { page, server } = await fakePage(t, browser(), backend, { windows: c.windows, waitFor: "#account-list > *" });
      assert.equal(await page.textContent(".privacy-card span"), c.privacy);
      await page.click("#add-account");
      const picker = () => page.evaluate(() => ({
        value: document.getElementById("browser").value,
        options: Array.from(document.getElementById("browser").options).map((option) => [option.value, option.textContent]),
      }));
      assert.deepEqual(await picker(), { value: c.browser, options: c.options });
      await page.fill("#label", "主号");
      await page.click("#account-form button[type=submit]");
      await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
      assert.equal(server.callsOf("add_account")[0].args.browser, c.browser);
      // The reset form preselects the same browser again.
      await page.click("#add-account");
      assert.deepEqual(await picker(), { value: c.browser, options: c.options });

      const { page: bare } = await fakePage(t, browser(), fakeBackend(), { windows: c.windows, bridge: false, waitFor: "#auth-screen" });
      await expectMessage(bare, "#auth-message", c.noBridge, "error");
    });
  }
});

test("without the bridge, sending any form only repeats where to open the page", async (t) => {
  const { page, server } = await fakePage(t, browser(), fakeBackend(), { bridge: false, waitFor: "#auth-screen" });
  const noBridge = "请从岚帆管家桌面客户端打开。";
  await expectMessage(page, "#auth-message", noBridge, "error");
  const forms = [
    ["login", [["#login-email", "a@example.com"], ["#login-password", "password-1"]]],
    ["register", [["#register-email", "a@example.com"], ["#register-password", "password-1"], ["#register-confirm", "password-1"]]],
    ["forgot", [["#forgot-email", "a@example.com"]]],
  ];
  for (const [view, fields] of forms) {
    await page.evaluate((name) => document.querySelector(`[data-auth-view=${name}]`).click(), view);
    for (const [selector, value] of fields) {
      await page.fill(selector, value);
    }
    await page.click(`#${view}-form button[type=submit]`);
    await expectMessage(page, "#auth-message", noBridge, "error");
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll(".auth-form")).filter((form) => !form.hidden).map((form) => form.dataset.view)), [view]);
  }
  assert.deepEqual(page.problems, []);
  assert.equal(server.calls.length, 0);
});

test("the add dialog fits the window with the custom fields shown", async (t) => {
  const sizes = [
    { name: "1180x780", viewport: { width: 1180, height: 780 } },
    { name: "880x640", viewport: { width: 880, height: 640 } },
  ];
  for (const size of sizes) {
    await t.test(size.name, async (t) => {
      const { page } = await fakePage(t, browser(), fakeBackend({ status: signedIn() }), { viewport: size.viewport, waitFor: "#account-list > *" });
      await page.click("#add-account");
      await page.selectOption("#platform", "custom");
      const geometry = () => page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const dialog = box("#account-dialog");
        return {
          dialog: dialog.top >= 0 && dialog.bottom <= window.innerHeight,
          heading: box("#account-dialog h2").top >= dialog.top && box("#account-dialog h2").bottom <= dialog.bottom,
          submit: box("#account-form button[type=submit]").top >= 0 && box("#account-form button[type=submit]").bottom <= Math.min(window.innerHeight, dialog.bottom),
          cancel: box("#cancel-dialog").bottom <= Math.min(window.innerHeight, dialog.bottom),
        };
      });
      const inView = { dialog: true, heading: true, submit: true, cancel: true };
      assert.deepEqual(await geometry(), inView);
      await page.mouse.move(0, 0);
      await screenshot(page, `add-dialog-custom-${size.name}`);
      if (size.viewport.height === 640) {
        // The fields do not fit: the body scrolls, and scrolling it to the last field keeps the
        // title and the buttons in view.
        assert.equal(await page.locator("#account-dialog .dialog-body").evaluate((body) => body.scrollHeight > body.clientHeight), true);
      }
      await page.focus("#label");
      assert.equal(await page.locator("#label").isVisible(), true);
      assert.deepEqual(await geometry(), inView);
      // Every field is reachable and can be filled; the form is sent from where it is.
      await page.fill("#custom-name", "公司博客");
      await page.fill("#custom-login-url", "https://blog.example.com/login");
      await page.fill("#label", "主号");
      await page.click("#account-form button[type=submit]");
      await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
    });
  }
});

// Where the add dialog's fields and message lie: `covered` the fields whose box meets the
// shown message's; `seen` the fields (and the message) that lie wholly in the body's view and the
// window; `reachable` whether each field, scrolled to, lies wholly in that view; `band` the room
// between the body and the buttons beyond the buttons' own margin, and `trailing` the room under
// the body's last box (beyond its margin) once scrolled to its end.
function dialogGeometry() {
  const rect = (element) => element.getBoundingClientRect();
  const body = document.querySelector("#account-dialog .dialog-body");
  const area = document.getElementById("account-dialog-message");
  const actions = document.querySelector("#account-dialog .dialog-actions");
  const hasBox = (element) => element.getClientRects().length > 0;
  const px = (value) => Math.round(value) || 0;
  const fields = Array.from(body.querySelectorAll(".field")).filter(hasBox);
  const name = (field) => field.querySelector("span").textContent;
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const inView = (element) => {
    const box = rect(element);
    const view = rect(body);
    return box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5 && box.top >= 0 && box.bottom <= window.innerHeight;
  };
  const message = hasBox(area) ? rect(area) : null;
  const onTop = (element) => {
    const box = rect(element);
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return box.top >= 0 && box.bottom <= window.innerHeight && element.contains(top);
  };
  const state = {
    message: message !== null && onTop(area),
    covered: message === null ? [] : fields.filter((field) => meets(rect(field), message)).map(name),
    seen: fields.filter(inView).map(name),
    band: px(rect(actions).top - rect(body).bottom - parseFloat(getComputedStyle(actions).marginTop)),
  };
  const scrolled = body.scrollTop;
  state.reachable = fields.every((field) => {
    field.scrollIntoView({ block: "nearest" });
    return inView(field) && (message === null || !meets(rect(field), rect(area)));
  });
  body.scrollTop = body.scrollHeight;
  const last = Array.from(body.children).filter(hasBox).at(-1);
  state.trailing = px(rect(body).bottom - rect(last).bottom - parseFloat(getComputedStyle(last).marginBottom));
  body.scrollTop = scrolled;
  return state;
}

test("a failure in the add dialog covers no field and leaves no band once hidden", async (t) => {
  const sizes = [
    { name: "1180x780", viewport: { width: 1180, height: 780 } },
    { name: "880x640", viewport: { width: 880, height: 640 } },
  ];
  for (const size of sizes) {
    await t.test(size.name, async (t) => {
      const backend = fakeBackend({ status: signedIn() });
      backend.add_account = () => { throw "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。"; };
      const { page } = await fakePage(t, browser(), backend, { viewport: size.viewport, clock: true, waitFor: "#account-list > *" });
      await page.click("#add-account");
      await page.selectOption("#platform", "custom");
      await page.fill("#custom-name", "公司博客");
      await page.fill("#custom-login-url", "https://blog.example.com/login");
      await page.fill("#label", "主号");
      await page.click("#account-form button[type=submit]");
      await expectMessage(page, "#account-dialog-message", "没有找到 Google Chrome，请安装 Chrome 或改用 Microsoft Edge。", "error");
      await page.mouse.move(0, 0);
      await screenshot(page, `add-dialog-failure-shown-${size.name}`);
      const shown = await page.evaluate(dialogGeometry);
      // The failure shows next to the field it is about, and takes no field's place.
      assert.deepEqual(shown.covered, []);
      assert.ok(shown.seen.includes("账号名称"), `fields in view: ${shown.seen}`);
      assert.deepEqual([shown.band, shown.trailing], [0, 0]);
      assert.equal(shown.message, true);
      assert.equal(shown.reachable, true);

      await page.clock.runFor(7000);
      assert.equal(await page.locator("#account-dialog-message").isHidden(), true);
      await screenshot(page, `add-dialog-failure-hidden-${size.name}`);
      const hidden = await page.evaluate(dialogGeometry);
      assert.deepEqual([hidden.band, hidden.trailing], [0, 0]);
      assert.ok(hidden.seen.includes("账号名称"), `fields in view: ${hidden.seen}`);
      assert.equal(hidden.message, false);
      assert.equal(hidden.reachable, true);
      assert.deepEqual(page.problems, []);
    });
  }
});

test("a long message without spaces wraps inside its box", async (t) => {
  const address = `https://creator.example.com/${"a".repeat(60)}/${"b".repeat(60)}?session=${"c".repeat(80)}`;
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "主号" })] });
  backend.open_account = () => { throw `无法启动本机浏览器：${address}`; };
  backend.add_account = () => { throw `无法创建独立浏览器档案：${address}`; };
  const { page } = await fakePage(t, browser(), backend, { viewport: { width: 880, height: 640 }, waitFor: "#account-list > *" });
  const fits = (selector, on = page) => on.locator(selector).evaluate((area) => {
    const box = area.getBoundingClientRect();
    const parent = area.parentElement.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(area);
    const lines = new Set(Array.from(range.getClientRects()).map((rect) => Math.round(rect.top))).size;
    return { inside: area.scrollWidth <= area.clientWidth && box.right <= parent.right, lines: lines > 1 };
  });
  await page.click("[data-open-login]");
  await expectMessage(page, "#message", `无法启动本机浏览器：${address}`, "error");
  assert.deepEqual(await fits("#message"), { inside: true, lines: true }, "dashboard");
  await page.click("#add-account");
  await page.fill("#label", "第二个");
  await page.click("#account-form button[type=submit]");
  await expectMessage(page, "#account-dialog-message", `无法创建独立浏览器档案：${address}`, "error");
  assert.deepEqual(await fits("#account-dialog-message"), { inside: true, lines: true }, "dialog");
  await page.click("#cancel-dialog");

  const { page: signIn } = await fakePage(t, browser(), Object.assign(fakeBackend(), { login: () => { throw `NETWORK:无法连接岚帆账号服务：${address}`; } }), { waitFor: "#login-form" });
  await signIn.fill("#login-email", "writer@example.com");
  await signIn.fill("#login-password", "password-1");
  await signIn.click("#login-form button[type=submit]");
  await expectMessage(signIn, "#auth-message", `无法连接岚帆账号服务：${address}`, "error");
  assert.deepEqual(await fits("#auth-message", signIn), { inside: true, lines: true }, "sign-in");
});

test("a message timing out does not move what lies below it", async (t) => {
  const backend = fakeBackend({ status: signedIn(), accounts: [account({ label: "主号" }), account({ label: "副号" })] });
  const { page } = await fakePage(t, browser(), backend, { clock: true, waitFor: "#account-list > *" });
  // Found and measured in one step: a redraw between the two would measure a detached element.
  // The layout position, from the offsets: a button under the pointer is lifted by its hover
  // transform, which moves its box by a pixel while the transition runs, but nothing below it.
  const where = (selector) => page.evaluate((sel) => {
    let top = 0;
    for (let element = document.querySelector(sel); element !== null; element = element.offsetParent) {
      top += element.offsetTop;
    }
    return top;
  }, selector);
  await page.click("[data-open-login]");
  await expectMessage(page, "#message", "已打开独立账号窗口，请完成平台官方登录。", "success");
  const shown = await where("[data-delete]");
  await page.clock.runFor(7000);
  assert.equal(await page.locator("#message").isHidden(), true);
  assert.equal(await where("[data-delete]"), shown);
  // The same on the sign-in card: its form stays where the pointer is.
  await page.click("#logout");
  await page.locator("#login-form").waitFor({ state: "visible" });
  backend.login = () => { throw "AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。"; };
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await expectMessage(page, "#auth-message", "邮箱或密码错误。", "error");
  const button = await where("#login-form button[type=submit]");
  await page.clock.runFor(7000);
  assert.equal(await page.locator("#auth-message").isHidden(), true);
  assert.equal(await where("#login-form button[type=submit]"), button);
  // The user's next step gives the place back.
  await page.click("#auth-tabs [data-auth-view=register]");
  await page.click("#auth-tabs [data-auth-view=login]");
  assert.ok(await where("#login-form button[type=submit]") < button);
});

test("cards of one row line up whatever the script of their texts", async (t) => {
  const backend = fakeBackend({
    status: signedIn(),
    accounts: [
      account({ platform: "youtube", label: "Global Channel" }),
      account({ platform: "douyin", label: "品牌官方主号" }),
      account({ platform: "zhihu", label: "知乎 Writer 号" }),
      account({ platform: "haokan", label: "Haokan" }),
    ],
  });
  const { page } = await fakePage(t, browser(), backend, { waitFor: "#account-list > *" });
  const rows = await page.evaluate(() => Array.from(document.querySelectorAll(".account-card")).map((card) => {
    const box = card.getBoundingClientRect();
    return [Math.round(box.top), Math.round(box.height)];
  }));
  assert.deepEqual(rows[1], rows[0]);
  assert.deepEqual(rows[3], rows[2]);
  // Latin and Chinese text come from one family, so both have the same line boxes.
  const family = await page.evaluate(() => getComputedStyle(document.documentElement).fontFamily);
  assert.match(family, /"Microsoft YaHei UI", "PingFang SC", "Noto Sans CJK SC"/);
  assert.equal(await page.evaluate(() => document.fonts.check('16px "Noto Sans CJK SC"', "中文 Latin")), true);
});
