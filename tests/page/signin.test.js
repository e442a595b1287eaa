// Sign-in screen, message areas and failure texts, against a scripted back end: these cases
// need replies (failure heads, missing codes, late replies) that the real service does not give
// on demand.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedBrowser, fakePage, expectMessage, authViewState, waitUntil } from "./support/fixture.js";
import { fakeBackend, signedIn, signedOut, deferred } from "./support/fake-backend.js";

const browser = sharedBrowser();

async function signInPage(t, backend = fakeBackend(), options = {}) {
  return fakePage(t, browser(), backend, { waitFor: "#login-form", ...options });
}

test("start-up without the shell's bridge says where to open the page and calls nothing", async (t) => {
  const { page, server } = await fakePage(t, browser(), fakeBackend(), { bridge: false, waitFor: "#auth-screen" });
  await expectMessage(page, "#auth-message", "请从岚帆管家桌面客户端打开。", "error");
  assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
  assert.equal(server.calls.length, 0);
});

test("start-up from the sign-in state", async (t) => {
  const cases = [
    { name: "signed out without a message", status: () => signedOut(), shown: null },
    // The status message is shown as given: no head is taken off.
    { name: "signed out with the service's reason", status: () => signedOut("AUTH_REQUIRED:SESSION_REVOKED:会话已失效"), shown: "AUTH_REQUIRED:SESSION_REVOKED:会话已失效" },
    { name: "auth_status failing", status: () => { throw "NETWORK:无法连接岚帆账号服务：error sending request"; }, shown: "无法连接岚帆账号服务：error sending request" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const backend = fakeBackend();
      backend.auth_status = c.status;
      const { page, server } = await signInPage(t, backend);
      assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
      if (c.shown === null) {
        assert.equal(await page.locator("#auth-message").isHidden(), true);
      } else {
        await expectMessage(page, "#auth-message", c.shown, "error");
      }
      assert.deepEqual(server.calls.map((call) => call.cmd), ["auth_status"]);
    });
  }
});

test("failure texts lose exactly their machine-readable head", async (t) => {
  const cases = [
    ["NETWORK:无法连接岚帆账号服务：error sending request for url (http://127.0.0.1:9/api/account/auth/login)",
      "无法连接岚帆账号服务：error sending request for url (http://127.0.0.1:9/api/account/auth/login)"],
    ["SERVER:INVALID_RESPONSE:账号服务响应无效：error decoding response body", "账号服务响应无效：error decoding response body"],
    ["AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。", "邮箱或密码错误。"],
    ["SERVER:API_ERROR:账号服务返回错误（502）。", "账号服务返回错误（502）。"],
    ["SERVER:EMAIL_TAKEN:", ""],
    ["AUTH_REQUIRED:X:a:b", "a:b"],
    ["请先登录岚帆账号。", "请先登录岚帆账号。"],
    ["账号服务暂停 NETWORK:稍后再试", "账号服务暂停 NETWORK:稍后再试"],
    ["SERVER::没有代码", "SERVER::没有代码"],
    ["SERVER:NO_SECOND_COLON", "SERVER:NO_SECOND_COLON"],
    ["server:LOWER:小写", "server:LOWER:小写"],
    ["Command login not found", "Command login not found"],
    [null, "操作失败"],
  ];
  const backend = fakeBackend();
  let failure = null;
  backend.login = () => { throw failure; };
  const { page } = await signInPage(t, backend);
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  for (const [text, shown] of cases) {
    failure = text;
    // Start from a blank area so that two cases with the same text cannot pass each other.
    await page.evaluate(() => { document.getElementById("auth-message").textContent = "-"; });
    await page.click("#login-form button[type=submit]");
    await expectMessage(page, "#auth-message", shown, "error");
  }
  assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
});

test("login sends the e-mail trimmed and the password as typed, then enters the dashboard", async (t) => {
  const backend = fakeBackend();
  const { page, server } = await signInPage(t, backend);
  await page.fill("#login-email", "  writer@example.com ");
  await page.fill("#login-password", " pass word ");
  await page.press("#login-password", "Enter");
  await page.locator("#app-screen").waitFor({ state: "visible" });
  assert.deepEqual(server.callsOf("login")[0].args, { email: "writer@example.com", password: " pass word " });
  assert.equal(await page.textContent("#user-email"), "writer@example.com");
  assert.equal(await page.locator("#auth-screen").isHidden(), true);
});

test("the browser's constraint checks keep an invalid form from calling", async (t) => {
  const { page, server } = await signInPage(t);
  await page.fill("#login-email", "not-an-address");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "short");
  await page.click("#login-form button[type=submit]");
  assert.equal(server.callsOf("login").length, 0);
});

test("tabs and text buttons switch views and leave inputs and messages alone", async (t) => {
  const { page } = await signInPage(t);
  await page.fill("#login-email", "kept@example.com");
  await page.click("#auth-tabs [data-auth-view=register]");
  assert.deepEqual((await authViewState(page)).forms, ["register"]);
  assert.deepEqual((await authViewState(page)).activeTabs, ["register"]);
  await page.click("#auth-tabs [data-auth-view=login]");
  await page.click("#login-form [data-auth-view=forgot]");
  assert.deepEqual(await authViewState(page), { forms: ["forgot"], activeTabs: [], authShown: true, appShown: false });
  await page.click("#forgot-form [data-auth-view=login]");
  assert.deepEqual((await authViewState(page)).forms, ["login"]);
  assert.equal(await page.inputValue("#login-email"), "kept@example.com");
});

test("register checks the confirmation exactly, then shows the verify view with the code", async (t) => {
  const cases = [
    { name: "development code", reply: { verificationRequired: true, devCode: "482913" }, shown: "开发环境验证码：482913" },
    { name: "no code", reply: { verificationRequired: true, devCode: null }, shown: "验证码已发送，请检查邮箱。" },
    { name: "empty code", reply: { verificationRequired: false, devCode: "" }, shown: "验证码已发送，请检查邮箱。" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const backend = fakeBackend();
      backend.register = () => c.reply;
      const { page, server } = await signInPage(t, backend);
      await page.click("#auth-tabs [data-auth-view=register]");
      await page.fill("#register-email", " new@example.com  ");
      await page.fill("#register-password", "password-1");
      await page.fill("#register-confirm", "password-1 ");
      await page.click("#register-form button[type=submit]");
      await expectMessage(page, "#auth-message", "两次输入的密码不一致。", "error");
      assert.equal(server.callsOf("register").length, 0);

      await page.fill("#register-confirm", "password-1");
      await page.click("#register-form button[type=submit]");
      await expectMessage(page, "#auth-message", c.shown, "success");
      assert.deepEqual(server.callsOf("register")[0].args, { email: "new@example.com", password: "password-1" });
      assert.deepEqual(await authViewState(page), { forms: ["verify"], activeTabs: [], authShown: true, appShown: false });
      assert.equal(await page.textContent("#verify-copy"), "验证码已发送到 new@example.com");

      await page.fill("#verify-code", "482913");
      await page.click("#verify-form button[type=submit]");
      await page.locator("#app-screen").waitFor({ state: "visible" });
      assert.deepEqual(server.callsOf("verify_email")[0].args, { email: "new@example.com", code: "482913" });
    });
  }
});

test("a failed verification keeps the view, the code and the remembered e-mail", async (t) => {
  const backend = fakeBackend();
  const failures = ["AUTH_REQUIRED:INVALID_CODE:验证码错误或已过期。"];
  backend.verify_email = () => { if (failures.length) throw failures.shift(); return signedIn(); };
  const { page, server } = await signInPage(t, backend);
  await page.click("#auth-tabs [data-auth-view=register]");
  await page.fill("#register-email", "new@example.com");
  await page.fill("#register-password", "password-1");
  await page.fill("#register-confirm", "password-1");
  await page.click("#register-form button[type=submit]");
  await page.locator("#verify-form").waitFor({ state: "visible" });
  // The register form's e-mail changes afterwards; the verify view sends the registered one.
  await page.locator("#register-email").evaluate((input) => { input.value = "other@example.com"; });
  await page.fill("#verify-code", "000000");
  await page.click("#verify-form button[type=submit]");
  await expectMessage(page, "#auth-message", "验证码错误或已过期。", "error");
  assert.deepEqual((await authViewState(page)).forms, ["verify"]);
  assert.equal(await page.inputValue("#verify-code"), "000000");
  await page.click("#verify-form button[type=submit]");
  await page.locator("#app-screen").waitFor({ state: "visible" });
  assert.deepEqual(server.callsOf("verify_email").map((call) => call.args.email), ["new@example.com", "new@example.com"]);
});

test("forgot and reset: the shown notice, then the new password back on the login view", async (t) => {
  const cases = [
    { name: "development code", reply: { message: "已发送", devCode: "777111" }, shown: "开发环境验证码：777111" },
    { name: "service message", reply: { message: "如果邮箱已注册，验证码已发送。", devCode: null }, shown: "如果邮箱已注册，验证码已发送。" },
    { name: "nothing to show", reply: { message: null, devCode: null }, shown: "请检查邮箱。" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const backend = fakeBackend();
      backend.forgot_password = () => c.reply;
      const { page, server } = await signInPage(t, backend);
      await page.click("#login-form [data-auth-view=forgot]");
      await page.fill("#forgot-email", " lost@example.com ");
      await page.click("#forgot-form button[type=submit]");
      await expectMessage(page, "#auth-message", c.shown, "success");
      assert.deepEqual((await authViewState(page)).forms, ["reset"]);
      await page.fill("#reset-code", "777111");
      await page.fill("#reset-password", "new-password ");
      await page.click("#reset-form button[type=submit]");
      await expectMessage(page, "#auth-message", "密码已经重置，请使用新密码登录。", "success");
      assert.deepEqual(server.callsOf("forgot_password")[0].args, { email: "lost@example.com" });
      assert.deepEqual(server.callsOf("reset_password")[0].args, { email: "lost@example.com", code: "777111", password: "new-password " });
      assert.deepEqual(await authViewState(page), { forms: ["login"], activeTabs: ["login"], authShown: true, appShown: false });
      assert.equal(await page.inputValue("#login-email"), "lost@example.com");
    });
  }
});

test("a failed reset keeps the reset view and its inputs", async (t) => {
  const backend = fakeBackend();
  backend.reset_password = () => { throw "SERVER:INVALID_CODE:验证码错误或已过期。"; };
  const { page } = await signInPage(t, backend);
  await page.click("#login-form [data-auth-view=forgot]");
  await page.fill("#forgot-email", "lost@example.com");
  await page.click("#forgot-form button[type=submit]");
  await page.locator("#reset-form").waitFor({ state: "visible" });
  await page.fill("#reset-code", "123456");
  await page.fill("#reset-password", "new-password");
  await page.click("#reset-form button[type=submit]");
  await expectMessage(page, "#auth-message", "验证码错误或已过期。", "error");
  assert.deepEqual((await authViewState(page)).forms, ["reset"]);
  assert.equal(await page.inputValue("#reset-password"), "new-password");
});

test("only the submitting button is busy, and a late reply still takes effect", async (t) => {
  const backend = fakeBackend();
  const reply = deferred();
  backend.register = () => reply.promise;
  const { page, server } = await signInPage(t, backend);
  await page.click("#auth-tabs [data-auth-view=register]");
  await page.fill("#register-email", "late@example.com");
  await page.fill("#register-password", "password-1");
  await page.fill("#register-confirm", "password-1");
  const submit = page.locator("#register-form button[type=submit]");
  await submit.click();
  await waitUntil(page, () => document.querySelector("#register-form button[type=submit]").disabled, null, "the busy button");
  const look = await submit.evaluate((button) => ({ opacity: getComputedStyle(button).opacity, cursor: getComputedStyle(button).cursor }));
  assert.deepEqual(look, { opacity: "0.55", cursor: "wait" });
  // Tabs stay usable while the call runs.
  await page.click("#auth-tabs [data-auth-view=login]");
  assert.equal(await page.locator("#login-form button[type=submit]").isEnabled(), true);
  await server.arrived("register");
  reply.resolve({ verificationRequired: true, devCode: "135790" });
  await expectMessage(page, "#auth-message", "开发环境验证码：135790", "success");
  assert.deepEqual((await authViewState(page)).forms, ["verify"]);
  assert.equal(await submit.isEnabled(), true);
});

test("a failed call frees its button again", async (t) => {
  const backend = fakeBackend();
  const reply = deferred();
  backend.login = () => reply.promise;
  const { page, server } = await signInPage(t, backend);
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await waitUntil(page, () => document.querySelector("#login-form button[type=submit]").disabled, null, "the busy button");
  // The reply fails only once the call is under way.
  await server.arrived("login");
  reply.reject("AUTH_REQUIRED:INVALID_CREDENTIALS:邮箱或密码错误。");
  await expectMessage(page, "#auth-message", "邮箱或密码错误。", "error");
  assert.equal(await page.locator("#login-form button[type=submit]").isEnabled(), true);
});

test("message text is shown as text, never as markup", async (t) => {
  const backend = fakeBackend();
  backend.login = () => { throw "SERVER:BAD:<img src=x id=injected>失败"; };
  const { page } = await signInPage(t, backend);
  await page.fill("#login-email", "writer@example.com");
  await page.fill("#login-password", "password-1");
  await page.click("#login-form button[type=submit]");
  await expectMessage(page, "#auth-message", "<img src=x id=injected>失败", "error");
  assert.equal(await page.locator("#injected").count(), 0);
});
