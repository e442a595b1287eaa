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

const accountDialogMessage = byId("account-dialog-message");
const addButton = byId("add-account");

const deleteDialog = byId("delete-dialog");
const deleteCopy = byId("delete-copy");

const MESSAGE_HIDE_MS = 7000;

// The page names the host system's own things (the user whose data is kept, the client to open
// the page in, the browser that is usually installed) the way that system's users know them.
const onWindows = /^Win/i.test(navigator.platform) || /Windows/.test(navigator.userAgent);
const NO_BRIDGE_TEXT = onWindows ? "请从岚帆管家Windows客户端打开。" : "请从岚帆管家桌面客户端打开。";
const PRIVACY_NOTE = onWindows
  ? "服务器只同步平台名称和账号备注；Cookie、LocalStorage 和 IndexedDB 保存在当前Windows用户中。"
  : "服务器只同步平台名称和账号备注；Cookie、LocalStorage 和 IndexedDB 保存在当前系统用户中。";
const RECOMMENDED_BROWSER = onWindows ? "edge" : "chrome";

let registerEmail = "";
let resetEmail = "";
const hideTimers = new Map();

let accountList = [];
let platformList = [];
let platformById = new Map();
let pendingDeleteId = null;
// Where the focus was when the delete dialog opened (see focusedCardControl).
let deleteReturnFocus = null;

function isFilledText(value) {
  return typeof value === "string" && value !== "";
}

// ---------------------------------------------------------------------------------------------
// Page-wide machinery

// After its seven seconds a message turns invisible but keeps its place, so that nothing under
// the user's pointer moves on a timer; the place is given back by the user's next step (another
// message, another view or screen). A dialog's message ends the dialog's scrolling body, below
// every field: it is scrolled into view when it shows, and gives its room back when it hides,
// as a kept place there would be an empty band between the fields and the buttons.
function showMessage(area, text, style = "info") {
  area.textContent = text;
  area.className = `message ${style}`;
  area.hidden = false;
  delete area.dataset.spent;
  clearTimeout(hideTimers.get(area));
  const inDialog = area.closest("dialog") !== null;
  if (inDialog) {
    area.scrollIntoView({ block: "nearest" });
  }
  hideTimers.set(area, setTimeout(() => {
    if (inDialog) {
      clearMessage(area);
      return;
    }
    area.dataset.spent = "";
    hideTimers.delete(area);
  }, MESSAGE_HIDE_MS));
}

function clearMessage(area) {
  clearTimeout(hideTimers.get(area));
  hideTimers.delete(area);
  area.hidden = true;
  area.textContent = "";
  delete area.dataset.spent;
}

// Collapses an area whose message has already timed out.
function releaseSpentMessage(area) {
  if (area.dataset.spent !== undefined) {
    clearMessage(area);
  }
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

function firstField(container) {
  return container.querySelector("input:not([disabled]), select:not([disabled]), textarea:not([disabled])");
}

function focusWithin(element) {
  if (element && !element.closest("[hidden]")) {
    element.focus();
  }
}

// Switches the sign-in card to `view`; with `focus` the view's first field takes the focus (the
// control that led here may have been hidden with its form).
function showView(view, { focus = false } = {}) {
  releaseSpentMessage(authMessage);
  for (const element of document.querySelectorAll("[data-view]")) {
    element.hidden = element.dataset.view !== view;
  }
  for (const tab of authTabs.querySelectorAll("[data-auth-view]")) {
    const selected = tab.dataset.authView === view;
    tab.classList.toggle("active", selected);
    tab.setAttribute("aria-pressed", String(selected));
  }
  if (focus) {
    focusWithin(firstField(document.querySelector(`form[data-view="${view}"]`)));
  }
}

// Disables `button` while `action` runs. A focused button would drop the focus to the document
// when it is disabled: the focus waits on the button's dialog (when it has one) and comes back
// to the button afterwards unless the action has moved it elsewhere.
async function withBusy(button, action) {
  const hadFocus = button !== null && button !== undefined && document.activeElement === button;
  const holder = hadFocus ? button.closest("dialog") : null;
  if (holder) {
    holder.focus();
  }
  if (button) {
    button.disabled = true;
  }
  try {
    return await action();
  } finally {
    if (button) {
      button.disabled = false;
      const lost = document.activeElement === null || document.activeElement === document.body ||
        (holder !== null && document.activeElement === holder);
      if (hadFocus && lost && button.isConnected && button.closest("[hidden]") === null &&
          (holder === null || holder.open)) {
        button.focus();
      }
    }
  }
}

function showSignIn() {
  appScreen.hidden = true;
  authScreen.hidden = false;
}

// The bridge's invoke function, or a refusal with the no-bridge text when the page was opened
// outside the client.
function call(name, args) {
  if (!invoke) {
    return Promise.reject(NO_BRIDGE_TEXT);
  }
  return args === undefined ? invoke(name) : invoke(name, args);
}

// ---------------------------------------------------------------------------------------------
// Sign-in screen

for (const element of document.querySelectorAll("[data-auth-view]")) {
  // A tab stays where it is; a text button leaves with its form, so its new view takes the focus.
  const isTab = authTabs.contains(element);
  element.addEventListener("click", () => showView(element.dataset.authView, { focus: !isTab }));
}

// Runs a sign-in form's flow with its submit button busy; a failed call is shown on the card.
function onAuthSubmit(formId, flow) {
  const form = byId(formId);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!invoke) {
      // Outside the client nothing can be sent: the page only repeats where to open it.
      showMessage(authMessage, NO_BRIDGE_TEXT, "error");
      return;
    }
    const button = event.submitter ?? form.querySelector("button[type=submit]");
    try {
      await withBusy(button, flow);
    } catch (error) {
      showMessage(authMessage, errorText(error), "error");
    }
  });
}

onAuthSubmit("login-form", async () => {
  const status = await call("login", {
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
  const reply = await call("register", { email, password });
  registerEmail = email;
  verifyCopy.textContent = `验证码已发送到 ${email}`;
  showView("verify", { focus: true });
  showMessage(authMessage,
    isFilledText(reply?.devCode) ? `开发环境验证码：${reply.devCode}` : "验证码已发送，请检查邮箱。",
    "success");
});

onAuthSubmit("verify-form", async () => {
  const status = await call("verify_email", {
    email: registerEmail,
    code: byId("verify-code").value.trim(),
  });
  await enterDashboard(status);
});

onAuthSubmit("forgot-form", async () => {
  resetEmail = byId("forgot-email").value.trim();
  const reply = await call("forgot_password", { email: resetEmail });
  showView("reset", { focus: true });
  let text = "请检查邮箱。";
  if (isFilledText(reply?.devCode)) {
    text = `开发环境验证码：${reply.devCode}`;
  } else if (isFilledText(reply?.message)) {
    text = reply.message;
  }
  showMessage(authMessage, text, "success");
});

onAuthSubmit("reset-form", async () => {
  await call("reset_password", {
    email: resetEmail,
    code: byId("reset-code").value.trim(),
    password: byId("reset-password").value,
  });
  showView("login", { focus: true });
  byId("login-email").value = resetEmail;
  showMessage(authMessage, "密码已经重置，请使用新密码登录。", "success");
});

// ---------------------------------------------------------------------------------------------
// Dashboard

async function enterDashboard(status) {
  clearMessage(authMessage);
  clearMessage(dashboardMessage);
  authScreen.hidden = true;
  appScreen.hidden = false;
  focusWithin(firstField(appScreen));
  userEmail.textContent = status?.user?.email ?? "";
  if (status?.offline === true) {
    setSyncBadge("离线宽限中", true);
  } else {
    setSyncBadge("已安全同步", false);
  }
  if (isFilledText(status?.message)) {
    showMessage(dashboardMessage, status.message, status.offline === true ? "error" : "info");
  }
  // Cards and counters of an earlier sign-in must not show for this one, even when no list
  // can be loaded below.
  accountListElement.replaceChildren();
  renderStats();
  try {
    const platforms = await call("list_platforms");
    platformList = Array.isArray(platforms) ? platforms : [];
    platformById = new Map(platformList.map((row) => [row.id, row]));
    fillPlatformPicker();
    rebuildCategoryFilter();
    await refreshAccounts(status?.offline !== true, null, stateOf(status));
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

function setSyncBadge(text, warning) {
  syncBadge.textContent = text;
  syncBadge.classList.toggle("warning", warning);
}

// Loads the account list (through the service when `synchronise` is set) and redraws it.
// Rejects only when a failed synchronisation could not fall back to the local list either.
// `notice` is a message of the action that asked for the refresh: a synchronisation failure is
// shown under it rather than in its place.
//
// `sync_accounts` answers the local list without reaching the service while the offline grace
// lasts, so a list that came back says nothing of the service: the badge turns green only when
// the sign-in state was "online" both before the synchronisation (a due token renewed, so the
// synchronisation needs no renewal of its own) and after it (no renewal failed in between).
// `stateBefore` is the state that the caller has just learnt, when it has.
async function refreshAccounts(synchronise, notice = null, stateBefore = null) {
  if (!synchronise) {
    let accounts;
    try {
      accounts = await call("list_accounts");
    } catch (error) {
      showMessage(dashboardMessage, errorText(error), "error");
      return;
    }
    accountList = Array.isArray(accounts) ? accounts : [];
    renderAccounts();
    return;
  }
  const before = stateBefore ?? await signInState();
  let accounts;
  try {
    accounts = await call("sync_accounts");
  } catch (syncError) {
    // The badge tells until a later synchronisation succeeds.
    setSyncBadge("未同步", true);
    const local = await call("list_accounts");
    accountList = Array.isArray(local) ? local : [];
    renderAccounts();
    const failure = `${errorText(syncError)} 已继续使用本机账号清单。`;
    showMessage(dashboardMessage, notice === null ? failure : `${notice}\n${failure}`, "error");
    return;
  }
  accountList = Array.isArray(accounts) ? accounts : [];
  renderAccounts();
  const after = before === "online" ? await signInState() : before;
  if (before === "online" && after === "online") {
    setSyncBadge("已安全同步", false);
  } else if (before === "offline" || after === "offline") {
    setSyncBadge("离线宽限中", true);
  } else {
    setSyncBadge("未同步", true);
  }
}

// The sign-in state as the badge needs it: "online" (signed in, the service reached or the
// token still fresh), "offline" (signed in on the offline grace) or "unknown" (signed out, or
// the state could not be learnt).
async function signInState() {
  let status;
  try {
    status = await call("auth_status");
  } catch {
    return "unknown";
  }
  return stateOf(status);
}

function stateOf(status) {
  if (status?.authenticated !== true) {
    return "unknown";
  }
  return status.offline === true ? "offline" : "online";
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

const CARD_CONTROLS = ["data-open-login", "data-open-workspace", "data-delete"];

// Which control of which card holds the focus, so that a redraw can give it back.
function focusedCardControl() {
  const focused = document.activeElement;
  if (!focused || !accountListElement.contains(focused)) {
    return null;
  }
  const card = focused.closest(".account-card");
  const cards = Array.from(accountListElement.querySelectorAll(".account-card"));
  const control = CARD_CONTROLS.find((name) => focused.hasAttribute(name)) ?? null;
  return { id: card?.dataset.accountId, control, index: Math.max(0, cards.indexOf(card)) };
}

function firstControl(card) {
  return Array.from(card.querySelectorAll("button")).find((button) => !button.hidden) ?? null;
}

// Puts the focus back on the same control of the same account, else on the card that now stands
// where that account stood (or the one before it), else on the add button.
function restoreCardFocus(was) {
  if (was === null || appScreen.hidden) {
    return;
  }
  const cards = Array.from(accountListElement.querySelectorAll(".account-card"));
  const same = cards.find((card) => card.dataset.accountId === was.id);
  if (same) {
    const control = was.control === null ? null : same.querySelector(`[${was.control}]`);
    (control && !control.hidden ? control : firstControl(same))?.focus();
    return;
  }
  const neighbour = cards[Math.min(was.index, cards.length - 1)];
  if (neighbour) {
    firstControl(neighbour)?.focus();
    return;
  }
  addButton.focus();
}

let cardSerial = 0;

function renderAccounts() {
  const query = searchInput.value.trim().toLowerCase();
  const category = categoryFilter.value;
  const focused = focusedCardControl();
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
  restoreCardFocus(focused);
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
  card.dataset.accountId = account.id;
  // Every card repeats the same button names: each button is described by its account's label
  // and platform.
  cardSerial += 1;
  const title = card.querySelector(".account-title h3");
  const platformLine = card.querySelector(".account-title p");
  title.id = `account-card-${cardSerial}-label`;
  platformLine.id = `account-card-${cardSerial}-platform`;
  for (const button of card.querySelectorAll(".card-actions button")) {
    button.setAttribute("aria-describedby", `${title.id} ${platformLine.id}`);
  }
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

function openedText(target) {
  return target === "workspace" ? "已打开该账号的创作中心。" : "已打开独立账号窗口，请完成平台官方登录。";
}

async function launchAccount(id, target) {
  try {
    await call("open_account", { id, target });
    showMessage(dashboardMessage, openedText(target), "success");
    await refreshAccounts(true, openedText(target));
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

// The browser that the host system usually has is preselected and recommended; the other stays
// selectable.
function recommendBrowser() {
  for (const option of browserPicker.options) {
    const recommended = option.value === RECOMMENDED_BROWSER;
    option.textContent = recommended ? `${option.dataset.browserName}（推荐）` : option.dataset.browserName;
    option.defaultSelected = recommended;
  }
  browserPicker.value = RECOMMENDED_BROWSER;
}

addButton.addEventListener("click", () => {
  fillPlatformPicker();
  accountDialog.showModal();
});
accountDialog.addEventListener("close", () => clearMessage(accountDialogMessage));
byId("close-dialog").addEventListener("click", () => accountDialog.close());
byId("cancel-dialog").addEventListener("click", () => accountDialog.close());
platformSearch.addEventListener("input", () => fillPlatformPicker(platformSearch.value));
platformPicker.addEventListener("change", () => updateCustomFields());

function showAddFailure(error) {
  // The user may have closed the dialog while the calls were under way.
  showMessage(accountDialog.open ? accountDialogMessage : dashboardMessage, errorText(error), "error");
}

// The dialog stays open until the new account has been opened, so that every failure on the way
// is shown where the user looks: inside the dialog, next to its buttons. Once the account exists
// the form is reset, so that sending it again cannot add the account twice.
async function addAndOpen() {
  const row = platformById.get(platformPicker.value);
  const isCustom = row?.id === "custom";
  const needsAddress = row?.requiresCustomUrl === true;
  let account;
  try {
    account = await call("add_account", {
      platform: platformPicker.value,
      label: labelInput.value.trim(),
      browser: browserPicker.value,
      customName: optionalText(customName, isCustom),
      customLoginUrl: optionalText(customLoginUrl, needsAddress),
      customWorkspaceUrl: optionalText(customWorkspaceUrl, needsAddress),
    });
  } catch (error) {
    showAddFailure(error);
    return;
  }
  accountForm.reset();
  updateCustomFields();
  try {
    await refreshAccounts(true);
    await call("open_account", { id: account?.id, target: "login" });
  } catch (error) {
    showAddFailure(error);
    return;
  }
  accountDialog.close();
  showMessage(dashboardMessage, openedText("login"), "success");
  try {
    await refreshAccounts(true, openedText("login"));
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
  }
}

accountForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = event.submitter ?? accountForm.querySelector("button[type=submit]");
  await withBusy(button, addAndOpen);
});

// ---------------------------------------------------------------------------------------------
// Delete dialog

function askDelete(account) {
  pendingDeleteId = account.id;
  // The dialog gives the focus back to the button that opened it; a redraw while it is open
  // replaces that button, so where it stood is kept too.
  deleteReturnFocus = focusedCardControl();
  deleteCopy.textContent = `即将删除\u201c${account.label}\u201d的本机档案。`;
  // Escape closes without touching the return value, so an earlier "confirm" must not linger.
  deleteDialog.returnValue = "";
  deleteDialog.showModal();
}

deleteDialog.addEventListener("close", async () => {
  const id = pendingDeleteId;
  const returnTo = deleteReturnFocus;
  try {
    if (deleteDialog.returnValue === "confirm" && id !== null && id !== undefined) {
      try {
        await call("delete_account", { id });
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
    // The opening button went with a redraw, so the focus had nowhere to return to and was left
    // in the closed dialog (or fell to the page): it goes where a redraw would have put it.
    const active = document.activeElement;
    if (!deleteDialog.open && (active === null || active === document.body || deleteDialog.contains(active))) {
      restoreCardFocus(returnTo);
    }
  }
});

// ---------------------------------------------------------------------------------------------
// Sign-out and start-up

// Nothing typed or shown for the user who signed out stays for the next one.
function forgetSignedOutScreens() {
  for (const input of document.querySelectorAll("#auth-screen input[type=password]")) {
    input.value = "";
  }
  searchInput.value = "";
  categoryFilter.value = "";
  clearMessage(authMessage);
  clearMessage(dashboardMessage);
  clearMessage(accountDialogMessage);
}

byId("logout").addEventListener("click", async () => {
  try {
    await call("logout");
  } catch (error) {
    showMessage(dashboardMessage, errorText(error), "error");
    return;
  }
  accountList = [];
  forgetSignedOutScreens();
  showSignIn();
  showView("login", { focus: true });
});

async function startPage() {
  document.querySelector("[data-privacy-note]").textContent = PRIVACY_NOTE;
  recommendBrowser();
  if (!invoke) {
    showSignIn();
    showMessage(authMessage, NO_BRIDGE_TEXT, "error");
    return;
  }
  let status;
  try {
    status = await call("auth_status");
  } catch (error) {
    showSignIn();
    showView("login", { focus: true });
    showMessage(authMessage, errorText(error), "error");
    return;
  }
  if (status?.authenticated === true) {
    await enterDashboard(status);
    return;
  }
  showSignIn();
  showView("login", { focus: true });
  if (isFilledText(status?.message)) {
    showMessage(authMessage, status.message, "error");
  }
}

startPage();
