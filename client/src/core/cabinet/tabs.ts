// Workspace tabs as plain state: which sections are open, at which address, and which one shows.
import { cleanPath, isUnder } from "./navigation";

export interface WorkspaceTab {
  id: string;
  title: string;
  url: string;
}

export interface WorkspaceState {
  tabs: WorkspaceTab[];
  activeId: string;
  /** The messenger's last address, so reopening it returns there even after its tab was closed. */
  chatUrl: string | null;
}

export const HOME_TAB: WorkspaceTab = { id: "home", title: "Главная", url: "/cabinet/" };
export const CHAT_TAB_ID = "chat";

const tabTitles: Record<string, string> = {
  training: "Обучение",
  objects: "Объекты",
  tickets: "Заявки",
  chat: "Мессенджер",
  work: "Осмотры и ТО",
  keys: "Ключи и доступ",
  calendar: "График",
  journals: "Журналы",
  maintenance: "Журналы",
  contracts: "Договоры и акты",
  documents: "Документы",
  reports: "Отчеты",
  analytics: "Аналитика",
  company: "Компания",
  team: "Команда",
  fleet: "Автопарк",
  "call-recordings": "Записи звонков",
  admin: "Администрирование",
  connect: "Телеметрия",
  profile: "Профиль",
  privacy: "Приватность",
  sessions: "Устройства",
  settings: "Настройки",
  onboarding: "Подключение",
  subscription: "Подписка",
  roles: "Роли и доступ",
};

export function tabTitle(id: string): string {
  return Object.prototype.hasOwnProperty.call(tabTitles, id) ? tabTitles[id] : "Главная";
}

const workPaths = ["/cabinet/maintenance/view", "/cabinet/journals/setup", "/cabinet/journals/inspections/view"];

export function tabIdFor(address: string): string {
  const path = cleanPath(address);
  if (isUnder(path, "/cabinet/company/roles")) return "roles";
  if (workPaths.some((p) => isUnder(path, p))) return "work";
  if (isUnder(path, "/cabinet/maintenance/plan") && !isUnder(path, "/cabinet/maintenance/plan/archive")) return "work";
  if (isUnder(path, "/cabinet/journals/keys/view")) return "keys";
  const second = path.split("/").filter(Boolean)[1];
  if (!second) return "home";
  return second === "maintenance" ? "journals" : second;
}

export function tabFor(address: string): WorkspaceTab {
  const id = tabIdFor(address);
  return { id, title: tabTitle(id), url: address };
}

/** A home address: "/cabinet" itself, with or without a query. */
export function isHomeAddress(address: string): boolean {
  return tabIdFor(address) === "home" && cleanPath(address) === "/cabinet";
}

/** One segment after "/cabinet/" with no query or fragment, or any address of the roles tab. */
export function isSectionRoot(address: string): boolean {
  if (tabIdFor(address) === "roles") return true;
  if (/[?#]/.test(address)) return false;
  return cleanPath(address).split("/").filter(Boolean).length === 2;
}

export function initialWorkspace(entry: string): WorkspaceState {
  if (isHomeAddress(entry)) {
    return { tabs: [{ ...HOME_TAB, url: entry }], activeId: "home", chatUrl: null };
  }
  const tab = tabFor(entry);
  if (tab.id === "home") {
    // An address of no section (an unknown page) opens in the home tab itself.
    return { tabs: [{ ...HOME_TAB, url: entry }], activeId: "home", chatUrl: null };
  }
  return {
    tabs: [HOME_TAB, tab],
    activeId: tab.id,
    chatUrl: tab.id === CHAT_TAB_ID ? entry : null,
  };
}

export interface OpenOptions {
  fresh?: boolean;
}

export function openAddress(state: WorkspaceState, address: string, opts: OpenOptions = {}): WorkspaceState {
  const target = tabFor(address);
  const fresh = opts.fresh ?? (isSectionRoot(address) && target.id !== state.activeId);
  const existing = state.tabs.find((t) => t.id === target.id);
  let tabs: WorkspaceTab[];
  let url = address;
  if (fresh && existing) {
    tabs = state.tabs;
    url = existing.url;
  } else {
    if (fresh && target.id === CHAT_TAB_ID && state.chatUrl) url = state.chatUrl;
    tabs = existing
      ? state.tabs.map((t) => (t.id === target.id ? { ...t, url } : t))
      : [...state.tabs, { ...target, url }];
  }
  return {
    tabs,
    activeId: target.id,
    chatUrl: target.id === CHAT_TAB_ID ? url : state.chatUrl,
  };
}

/** Back, forward and fragment changes: show that address in its tab, whatever the tab held. */
export function followAddress(state: WorkspaceState, address: string): WorkspaceState {
  const target = tabFor(address);
  const exists = state.tabs.some((t) => t.id === target.id);
  const tabs = exists
    ? state.tabs.map((t) => (t.id === target.id ? { ...t, url: address } : t))
    : [...state.tabs, target];
  return {
    tabs,
    activeId: target.id,
    chatUrl: target.id === CHAT_TAB_ID ? address : state.chatUrl,
  };
}

export function closeTab(state: WorkspaceState, id: string): WorkspaceState {
  if (id === HOME_TAB.id) return state;
  const index = state.tabs.findIndex((t) => t.id === id);
  if (index < 0) return state;
  const tabs = state.tabs.filter((t) => t.id !== id);
  let activeId = state.activeId;
  if (activeId === id) activeId = (tabs[index] ?? tabs[tabs.length - 1]).id;
  return { ...state, tabs, activeId };
}

export function activateTab(state: WorkspaceState, id: string): WorkspaceState {
  return state.tabs.some((t) => t.id === id) ? { ...state, activeId: id } : state;
}

export function activeTab(state: WorkspaceState): WorkspaceTab {
  return state.tabs.find((t) => t.id === state.activeId) ?? state.tabs[0];
}
