// The page of 岚帆管家: sign-in screens, the account dashboard and its two dialogs.
// Every backend call goes through the shell's invoke function; nothing is kept outside memory.

const bridge = window.__LANFAN__?.core;
const invoke = typeof bridge?.invoke === "function" ? bridge.invoke.bind(bridge) : null;

const byId = (id) => document.getElementById(id);

const authScreen = byId("auth-screen");
const appScreen = byId("app-screen");
const authMessage = byId("auth-message");
const authTabs = byId("auth-tabs");
const verifyCopy = byId("verify-copy");

const dashboardMessage = byId("message");
const syncBadge = byId("sync-badge");
const userEmail = byId("user-email");
const accountListElement = byId("account-list");
const accountTemplate = byId("account-template");
const categoryFilter = byId("category-filter");
const searchInput = byId("search");

const accountDialog = byId("account-dialog");
const accountForm = byId("account-form");
const platformSearch = byId("platform-search");
const platformPicker = byId("platform");
const customFields = byId("custom-fields");
const customNameField = byId("custom-name-field");
const customName = byId("custom-name");
const customLoginUrl = byId("custom-login-url");
const customWorkspaceUrl = byId("custom-workspace-url");
const labelInput = byId("label");
const browserPicker = byId("browser");

const deleteDialog = byId("delete-dialog");
const deleteCopy = byId("delete-copy");

const MESSAGE_HIDE_MS = 7000;

let registerEmail = "";
let resetEmail = "";
const hideTimers = new Map();

let accountList = [];
let platformList = [];
let platformById = new Map();
let pendingDeleteId = null;

function isFilledText(value) {
  return typeof value === "string" && value !== "";
}

// ---------------------------------------------------------------------------------------------
// Page-wide machinery

function showMessage(area, text, style = "info") {
  area.textContent = text;
  area.className = `message ${style}`;
  area.hidden = false;
  clearTimeout(hideTimers.get(area));
  hideTimers.set(area, setTimeout(() => {
    area.hidden = true;
    hideTimers.delete(area);
  }, MESSAGE_HIDE_MS));
}

// Failure texts of the account-service client start with a machine-readable head
// ("NETWORK:", or "SERVER:<code>:" / "AUTH_REQUIRED:<code>:"); the user sees what follows it.
function errorText(error) {
  if (error === null || error === undefined) {
    return "操作失败";
  }
  const text = String(error);
  if (text.startsWith("NETWORK:")) {
    return text.slice("NETWORK:".length);
  }
  const head = /^(?:SERVER|AUTH_REQUIRED):[^:]+:/.exec(text);
  if (head) {
    return text.slice(head[0].length);
  }
  return text;
}

function showView(view) {
  for (const element of document.querySelectorAll("[data-view]")) {
    element.hidden = element.dataset.view !== view;
  }
  for (const tab of authTabs.querySelectorAll("[data-auth-view]")) {
    tab.classList.toggle("active", tab.dataset.authView === view);
  }
}

async function withBusy(button, action) {
  if (button) {
    button.disabled = true;
  }
  try {
    return await action();
  } finally {
    if (button) {
      button.disabled = false;
    }
  }
}

function showSignIn() {
  appScreen.hidden = true;
  authScreen.hidden = false;
}

// ---------------------------------------------------------------------------------------------
// Sign-in screen

for (const element of document.querySelectorAll("[data-auth-view]")) {
  element.addEventListener("click", () => showView(element.dataset.authView));
}

// Runs a sign-in form's flow with its submit button busy; a failed call is shown on the card.
function onAuthSubmit(formId, flow) {
  const form = byId(formId);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const button = event.submitter ?? form.querySelector("button[type=submit]");
    try {
      await withBusy(button, flow);
    } catch (error) {
      showMessage(authMessage, errorText(error), "error");
    }
  });
}

onAuthSubmit("login-form", async () => {
  const status = await invoke("login", {
    email: byId("login-email").value.trim(),
    password: byId("login-password").value,
  });
  await enterDashboard(status);
});

onAuthSubmit("register-form", async () => {
  const email = byId("register-email").value.trim();
  const password = byId("register-password").value;
  if (password !== byId("register-confirm").value) {
    showMessage(authMessage, "两次输入的密码不一致。", "error");
    return;
  }
  const reply = await invoke("register", { email, password });
  registerEmail = email;
  verifyCopy.textContent = `验证码已发送到 ${email}`;
  showView("verify");
  showMessage(authMessage,
    isFilledText(reply?.devCode) ? `开发环境验证码：${reply.devCode}` : "验证码已发送，请检查邮箱。",
    "success");
});

onAuthSubmit("verify-form", async () => {
  const status = await invoke("verify_email", {
    email: registerEmail,
    code: byId("verify-code").value.trim(),
  });
  await enterDashboard(status);
});

onAuthSubmit("forgot-form", async () => {
  resetEmail = byId("forgot-email").value.trim();
  const reply = await invoke("forgot_password", { email: resetEmail });
  showView("reset");
  let text = "请检查邮箱。";
  if (isFilledText(reply?.devCode)) {
    text = `开发环境验证码：${reply.devCode}`;
  } else if (isFilledText(reply?.message)) {
    text = reply.message;
  }
  showMessage(authMessage, text, "success");
});

onAuthSubmit("reset-form", async () => {
  await invoke("reset_password", {
    email: resetEmail,
    code: byId("reset-code").value.trim(),
    password: byId("reset-password").value,
  });
  showView("login");
  byId("login-email").value = resetEmail;
  showMessage(authMessage, "密码已经重置，请使用新密码登录。", "success");
});

// ---------------------------------------------------------------------------------------------
// Dashboard

async function enterDashboard(status) {
  authScreen.hidden = true;
  appScreen.hidden = false;
  userEmail.textContent = status?.user?.email ?? "";
  if (status?.offline === true) {
    syncBadge.textContent = "离线宽限中";
    syncBadge.classList.add("warning");
  } else {
    syncBadge.textContent = "已安全同步";
    syncBadge.classList.remove("warning");
  }
  if (isFilledText(status?.message)) {
    showMessage(dashboardMessage, status.message, status.offline === true ? "error" : "info");
  }
  // Cards and counters of an earlier sign-in must not show for this one, even when no list
  // can be loaded below.
  accountListElement.replaceChildren();
  renderStats();
  try {
    const platforms = await invoke("list_platforms");
    platformList = Array.isArray(platforms) ? platforms : [];
    platformById = new Map(platformList.map((row) => [row.id, row]));
    fillPlatformPicker();
    rebuildCategoryFilter();
    await refreshAccounts(status?.offline !== true);
  } catch (error) {
    // Neither the synchronised nor the local list could be loaded: the dashboard stays with an
    // empty list and says why.
    accountList = [];
    accountListElement.replaceChildren();
    renderStats();
    showMessage(dashboardMessage, errorText(error), "error");
  }
}

function rebuildCategoryFilter() {
  while (categoryFilter.options.length > 1) {
    categoryFilter.remove(1);
  }
  const seen = new Set();
  for (const row of platformList) {
    if (seen.has(row.category)) {
      continue;
    }
    seen.add(row.category);
    categoryFilter.append(new Option(row.category, row.category));
  }
  categoryFilter.value = "";
}

// Loads the account list (through the service when `synchronise` is set) and redraws it.
// Rejects only when a failed synchronisation could not fall back to the local list either.
async function refreshAccounts(synchronise) {
  if (!synchronise) {
    let accounts;
    try {
      accounts = await invoke("list_accounts");
    } catch (error) {
      showMessage(dashboardMessage, errorText(error), "error");
      return;
    }
    accountList = Array.isArray(accounts) ? accounts : [];
    renderAccounts();
    return;
  }
  let accounts;
  try {
    accounts = await invoke("sync_accounts");
  } catch (syncError) {
    const local = await invoke("list_accounts");
    accountList = Array.isArray(local) ? local : [];
    renderAccounts();
    showMessage(dashboardMessage, `${errorText(syncError)} 已继续使用本机账号清单。`, "error");
    return;
  }
  accountList = Array.isArray(accounts) ? accounts : [];
  renderAccounts();
}

function accountInfo(account) {
  const row = platformById.get(account.platform) ?? {
    id: account.platform,
    name: account.platform,
    icon: "号",
    color: "#1456d8",
    category: "其他",
    workspaceUrl: null,
  };
  let name = account.platform;
  if (isFilledText(account.customName)) {
    name = account.customName;
  } else if (isFilledText(row.name)) {
    name = row.name;
  }
  return {
    name,
    icon: row.icon,
    color: row.color,
    category: row.category,
    workspaceUrl: row.workspaceUrl ?? null,
  };
}

function formatOpened(seconds) {
  if (seconds === null || seconds === undefined || seconds === 0) {
    return "尚未打开";
  }
  const when = new Date(seconds * 1000);
  if (Number.isNaN(when.getTime())) {
    // Beyond what a date can hold: show the raw seconds rather than fail the whole list.
    return String(seconds);
  }
  return new Intl.DateTimeFormat("zh-CN", { dateStyle: "short", timeStyle: "short" }).format(when);
}

function wasOpened(account) {
  return account.lastOpenedAt !== null && account.lastOpenedAt !== undefined && account.lastOpenedAt !== 0;
}

function renderAccounts() {
  const query = searchInput.value.trim().toLowerCase();
  const category = categoryFilter.value;
  accountListElement.replaceChildren();
  const kept = [];
  for (const account of accountList) {
    const info = accountInfo(account);
    if (category !== "" && info.category !== category) {
      continue;
    }
    if (!`${account.label} ${info.name}`.toLowerCase().includes(query)) {
      continue;
    }
    kept.push([account, info]);
  }
  if (kept.length === 0) {
    accountListElement.append(emptyNote(accountList.length > 0));
  } else {
    for (const [account, info] of kept) {
      accountListElement.append(accountCard(account, info));
    }
  }
  renderStats();
}

function emptyNote(filteredOut) {
  const note = document.createElement("div");
  note.className = "empty-state";
  const title = document.createElement("strong");
  const text = document.createElement("p");
  if (filteredOut) {
    title.textContent = "没有找到匹配的账号";
    text.textContent = "换一个分类或关键词试试。";
  } else {
    title.textContent = "还没有平台账号";
    text.textContent = "点击右上角“添加平台账号”，创建第一个独立浏览器档案。";
  }
  note.append(title, text);
  return note;
}

function accountCard(account, info) {
  const card = accountTemplate.content.firstElementChild.cloneNode(true);
  const badge = card.querySelector(".platform-icon");
  badge.textContent = info.icon;
  badge.style.backgroundColor = info.color;
  card.querySelector(".account-title h3").textContent = account.label;
  card.querySelector(".account-title p").textContent = info.name;
  card.querySelector("[data-browser]").textContent =
    account.browser === "chrome" ? "Google Chrome" : "Microsoft Edge";
  card.querySelector("[data-opened]").textContent = formatOpened(account.lastOpenedAt);
  card.querySelector(".status").textContent = wasOpened(account) ? "档案已建立" : "等待首次登录";
  card.querySelector("[data-open-login]").addEventListener("click", () => launchAccount(account.id, "login"));
  const workspace = card.querySelector("[data-open-workspace]");
  if (isFilledText(account.customWorkspaceUrl) || isFilledText(info.workspaceUrl)) {
    workspace.addEventListener("click", () => launchAccount(account.id, "workspace"));
  } else {
    workspace.hidden = true;
  }
  card.querySelector("[data-delete]").addEventListener("click", () => askDelete(account));
  return card;
}

function renderStats() {
  byId("total-count").textContent = String(accountList.length);
  byId("platform-count").textContent = String(new Set(accountList.map((account) => account.platform)).size);
  byId("opened-count").textContent = String(accountList.filter(wasOpened).length);
}

async function launchAccount(id, target) {
  try {
    await invoke("open_account", { id, target });
    showMessage(dashboardMessage,
      target === "workspace" ? "已打开该账号的创作中心。" : "已打开独立账号窗口，请完成平台官方登录。",
      "success");
    await refreshAccounts(true);
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
  }
}

searchInput.addEventListener("input", () => renderAccounts());
categoryFilter.addEventListener("change", () => renderAccounts());

// ---------------------------------------------------------------------------------------------
// Add dialog

function fillPlatformPicker(filter = "") {
  const previous = platformPicker.value;
  platformPicker.replaceChildren();
  const query = String(filter).trim().toLowerCase();
  const groups = new Map();
  for (const row of platformList) {
    if (!`${row.name} ${row.category}`.toLowerCase().includes(query)) {
      continue;
    }
    let group = groups.get(row.category);
    if (!group) {
      group = document.createElement("optgroup");
      group.label = row.category;
      groups.set(row.category, group);
      platformPicker.append(group);
    }
    group.append(new Option(row.name, row.id));
  }
  if (previous !== "" && Array.from(platformPicker.options).some((option) => option.value === previous)) {
    platformPicker.value = previous;
  }
  updateCustomFields();
}

function updateCustomFields() {
  const row = platformById.get(platformPicker.value);
  const needsAddress = row?.requiresCustomUrl === true;
  const isCustom = row?.id === "custom";
  customFields.hidden = !needsAddress;
  customLoginUrl.required = needsAddress;
  customNameField.hidden = !isCustom;
  customName.required = isCustom;
  // A hidden field is neither sent nor checked: a stale value typed for another platform must
  // not keep the form from being submitted.
  customLoginUrl.disabled = !needsAddress;
  customWorkspaceUrl.disabled = !needsAddress;
  customName.disabled = !isCustom;
}

function optionalText(input, used) {
  if (!used) {
    return null;
  }
  const text = input.value.trim();
  return text === "" ? null : text;
}

byId("add-account").addEventListener("click", () => {
  fillPlatformPicker();
  accountDialog.showModal();
});
byId("close-dialog").addEventListener("click", () => accountDialog.close());
byId("cancel-dialog").addEventListener("click", () => accountDialog.close());
platformSearch.addEventListener("input", () => fillPlatformPicker(platformSearch.value));
platformPicker.addEventListener("change", () => updateCustomFields());

accountForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = event.submitter ?? accountForm.querySelector("button[type=submit]");
  const row = platformById.get(platformPicker.value);
  const isCustom = row?.id === "custom";
  const needsAddress = row?.requiresCustomUrl === true;
  let account;
  try {
    account = await withBusy(button, () => invoke("add_account", {
      platform: platformPicker.value,
      label: labelInput.value.trim(),
      browser: browserPicker.value,
      customName: optionalText(customName, isCustom),
      customLoginUrl: optionalText(customLoginUrl, needsAddress),
      customWorkspaceUrl: optionalText(customWorkspaceUrl, needsAddress),
    }));
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
    return;
  }
  accountDialog.close();
  accountForm.reset();
  updateCustomFields();
  try {
    await refreshAccounts(true);
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
    return;
  }
  await launchAccount(account?.id, "login");
});

// ---------------------------------------------------------------------------------------------
// Delete dialog

function askDelete(account) {
  pendingDeleteId = account.id;
  deleteCopy.textContent = `即将删除\u201c${account.label}\u201d的本机档案。`;
  // Escape closes without touching the return value, so an earlier "confirm" must not linger.
  deleteDialog.returnValue = "";
  deleteDialog.showModal();
}

deleteDialog.addEventListener("close", async () => {
  const id = pendingDeleteId;
  try {
    if (deleteDialog.returnValue === "confirm" && id !== null && id !== undefined) {
      try {
        await invoke("delete_account", { id });
        showMessage(dashboardMessage, "本机账号档案及登录数据已删除。", "success");
        await refreshAccounts(true);
      } catch (error) {
        showMessage(dashboardMessage, errorText(error), "error");
      }
    }
  } finally {
    // Another account may have been picked for deletion while this one was under way.
    if (pendingDeleteId === id) {
      pendingDeleteId = null;
    }
  }
});

// ---------------------------------------------------------------------------------------------
// Sign-out and start-up

byId("logout").addEventListener("click", async () => {
  try {
    await invoke("logout");
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
    return;
  }
  accountList = [];
  showSignIn();
  showView("login");
});

async function startPage() {
  if (!invoke) {
    showSignIn();
    showMessage(authMessage, "请从岚帆管家Windows客户端打开。", "error");
    return;
  }
  let status;
  try {
    status = await invoke("auth_status");
  } catch (error) {
    showSignIn();
    showView("login");
    showMessage(authMessage, errorText(error), "error");
    return;
  }
  if (status?.authenticated === true) {
    await enterDashboard(status);
    return;
  }
  showSignIn();
  showView("login");
  if (isFilledText(status?.message)) {
    showMessage(authMessage, status.message, "error");
  }
}

startPage();
