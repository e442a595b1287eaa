// A scripted back end for the fake server: a signed-in or signed-out user, an in-memory account
// list and a few catalogue rows of each kind. Tests replace single commands as they need.

export const CATALOGUE = [
  { id: "douyin", name: "抖音", category: "国内视频与图文", icon: "抖", color: "#111827", loginUrl: "https://creator.douyin.com/", workspaceUrl: "https://creator.douyin.com/creator-micro/home", requiresCustomUrl: false },
  { id: "haokan", name: "好看视频", category: "国内视频与图文", icon: "好", color: "#2468f2", loginUrl: "https://haokan.baidu.com/", workspaceUrl: null, requiresCustomUrl: false },
  { id: "zhihu", name: "知乎", category: "国内文章媒体", icon: "知", color: "#1772f6", loginUrl: "https://www.zhihu.com/signin", workspaceUrl: "https://www.zhihu.com/creator", requiresCustomUrl: false },
  { id: "youtube", name: "YouTube", category: "海外视频与社交", icon: "Y", color: "#ff0033", loginUrl: "https://accounts.google.com/", workspaceUrl: "https://studio.youtube.com/", requiresCustomUrl: false },
  { id: "ghost", name: "Ghost", category: "海外文章与订阅媒体", icon: "G", color: "#15171a", loginUrl: "https://ghost.org/signin/", workspaceUrl: null, requiresCustomUrl: true },
  { id: "custom", name: "自定义HTTPS平台", category: "自定义平台", icon: "+", color: "#1456d8", loginUrl: "https://example.com/", workspaceUrl: null, requiresCustomUrl: true },
];

export const USER = { id: "user-0000000000000001", email: "writer@example.com", plan: "free" };

export function signedIn(extra = {}) {
  return { authenticated: true, offline: false, user: USER, deviceName: "DESK", offlineUntil: 1900000000, message: null, ...extra };
}

export function signedOut(message = null) {
  return { authenticated: false, offline: false, user: null, deviceName: null, offlineUntil: null, message };
}

let counter = 0;

export function account(fields) {
  counter += 1;
  return {
    id: `00000000-0000-4000-8000-${String(counter).padStart(12, "0")}`,
    platform: "douyin",
    label: `账号${counter}`,
    browser: "edge",
    customName: null,
    customLoginUrl: null,
    customWorkspaceUrl: null,
    createdAt: 1700000000,
    updatedAt: 1700000000,
    deletedAt: null,
    lastOpenedAt: null,
    ...fields,
  };
}

// A back end holding `accounts`; `status` is what auth_status answers.
export function fakeBackend({ status = signedOut(), accounts = [] } = {}) {
  const state = { accounts: [...accounts] };
  const backend = {
    state,
    auth_status: () => status,
    login: () => signedIn(),
    verify_email: () => signedIn(),
    register: () => ({ verificationRequired: true, devCode: "123456" }),
    forgot_password: () => ({ message: null, devCode: "654321" }),
    reset_password: () => null,
    logout: () => null,
    list_platforms: () => CATALOGUE,
    list_accounts: () => state.accounts,
    sync_accounts: () => state.accounts,
    add_account: (args) => {
      const created = account({
        platform: args.platform, label: args.label, browser: args.browser,
        customName: args.customName, customLoginUrl: args.customLoginUrl, customWorkspaceUrl: args.customWorkspaceUrl,
      });
      state.accounts.push(created);
      return created;
    },
    open_account: ({ id }) => {
      const found = state.accounts.find((item) => item.id === id);
      if (!found) {
        throw "没有找到这个账号。";
      }
      found.lastOpenedAt = 1740795000;
      return null;
    },
    delete_account: ({ id }) => {
      const index = state.accounts.findIndex((item) => item.id === id);
      if (index < 0) {
        throw "没有找到这个账号。";
      }
      state.accounts.splice(index, 1);
      return null;
    },
  };
  return backend;
}

// A reply that the test releases when it wants: { promise, resolve, reject }.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}
