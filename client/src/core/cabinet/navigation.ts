// The cabinet's navigation tree and the access rules that decide which items a user sees.

/** One way to reach an item: a permission and, optionally, a module that must be on. */
export interface AccessAlternative {
  perm: string;
  module?: string;
}

export type AccessState = "available" | "permission" | "module";

export interface NavItem {
  label: string;
  path: string;
  icon: string;
  badge?: string;
  /** Alternatives; an item without a list is always available. */
  access?: readonly AccessAlternative[];
  /** Further paths that belong to the item. */
  also?: readonly string[];
  /** Paths under the item (or under `also`) that belong elsewhere. */
  except?: readonly string[];
  /** Matches its path only, not the pages below it. */
  exact?: boolean;
}

export interface NavSection {
  title: string | null;
  items: readonly NavItem[];
}

export interface JournalEntry {
  id: string;
  title: string;
  subtitle: string;
  address: string;
  perm: string;
  module?: string;
}

export const journalEntries: readonly JournalEntry[] = [
  {
    id: "maintenance",
    title: "Техническое обслуживание",
    subtitle: "Журнал технического обслуживания",
    address: "/cabinet/maintenance/journal/",
    perm: "maintenance.view",
    module: "maintenance",
  },
  {
    id: "inspections",
    title: "Периодический осмотр",
    subtitle: "Журнал осмотров лифтов",
    address: "/cabinet/journals/inspections/",
    perm: "inspection.view",
    module: "maintenance",
  },
  {
    id: "tickets-lift",
    title: "Неисправности лифтов",
    subtitle: "Журнал заявок за период",
    address: "/cabinet/journals/tickets/?kind=lift",
    perm: "tickets.list",
  },
  {
    id: "tickets-comm",
    title: "Связь и СДК",
    subtitle: "Журнал заявок по связи",
    address: "/cabinet/journals/tickets/?kind=comm",
    perm: "tickets.list",
  },
  {
    id: "keys",
    title: "Выдача ключей",
    subtitle: "Журнал ключей от машинных помещений",
    address: "/cabinet/journals/keys/",
    perm: "keys.view",
  },
];

const journalAccess: AccessAlternative[] = journalEntries.map((e) =>
  e.module ? { perm: e.perm, module: e.module } : { perm: e.perm },
);

export const HOME_PATH = "/cabinet";

export const navSections: readonly NavSection[] = [
  {
    title: null,
    items: [
      { label: "Главная", path: "/cabinet", icon: "home", exact: true },
      {
        label: "Телеметрия",
        path: "/cabinet/connect",
        icon: "connect",
        access: [{ perm: "integrations.manage", module: "connect" }],
        except: ["/cabinet/connect/transfer"],
      },
      { label: "Обучение", path: "/cabinet/training", icon: "graduation-hat", badge: "Новое" },
    ],
  },
  {
    title: "Работа",
    items: [
      { label: "Объекты", path: "/cabinet/objects", icon: "building", access: [{ perm: "objects.list" }] },
      { label: "Заявки", path: "/cabinet/tickets", icon: "article", access: [{ perm: "tickets.list" }] },
      {
        label: "Осмотры и ТО",
        path: "/cabinet/work",
        icon: "wrench",
        access: [{ perm: "maintenance.view", module: "maintenance" }],
        also: ["/cabinet/maintenance/plan"],
        except: ["/cabinet/maintenance/plan/archive"],
      },
      { label: "Ключи и доступ", path: "/cabinet/keys", icon: "key-alt", access: [{ perm: "keys.view" }] },
      {
        label: "График",
        path: "/cabinet/calendar",
        icon: "calendar",
        access: [{ perm: "shifts.view", module: "shifts" }],
      },
      {
        label: "Журналы",
        path: "/cabinet/journals",
        icon: "journal",
        access: journalAccess,
        also: ["/cabinet/maintenance"],
      },
      {
        label: "Договоры",
        path: "/cabinet/contracts",
        icon: "file-text",
        access: [{ perm: "contracts.view", module: "contracts" }],
      },
      {
        label: "Документы",
        path: "/cabinet/documents",
        icon: "file-text",
        access: [{ perm: "documents.read", module: "documents" }],
      },
      {
        label: "Отчеты",
        path: "/cabinet/reports",
        icon: "notes",
        access: [{ perm: "reports.create", module: "reports" }],
      },
      {
        label: "Аналитика",
        path: "/cabinet/analytics",
        icon: "chart",
        access: [{ perm: "metrics.summary.view", module: "metrics" }],
      },
    ],
  },
  {
    title: "Связь",
    items: [{ label: "Мессенджер", path: "/cabinet/chat", icon: "message" }],
  },
  {
    title: "Управление",
    items: [
      {
        label: "Компания",
        path: "/cabinet/company",
        icon: "briefcase",
        access: [{ perm: "org.manage" }],
        exact: true,
      },
      { label: "Команда", path: "/cabinet/team", icon: "users" },
      { label: "Автопарк", path: "/cabinet/fleet", icon: "car", access: [{ perm: "fleet.view" }] },
      {
        label: "Роли и доступ",
        path: "/cabinet/company/roles",
        icon: "shield",
        access: [{ perm: "roles.manage" }],
      },
      {
        label: "Записи звонков",
        path: "/cabinet/call-recordings",
        icon: "headphone",
        access: [{ perm: "calls.list", module: "telephony" }],
      },
      {
        label: "Администрирование",
        path: "/cabinet/admin",
        icon: "lock",
        access: [{ perm: "objects.create" }],
        also: ["/cabinet/connect/transfer"],
      },
    ],
  },
];

export const allNavItems: readonly NavItem[] = navSections.flatMap((s) => s.items);

/** Path of an address without query, fragment and trailing "/" ("/cabinet/" → "/cabinet"). */
export function cleanPath(address: string): string {
  let path = address;
  const cut = path.search(/[?#]/);
  if (cut >= 0) path = path.slice(0, cut);
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(path)) {
    try {
      path = new URL(path).pathname;
    } catch {
      /* keep as is */
    }
  }
  while (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
  return path || "/";
}

/** True when `path` equals `base` or lies below it. */
export function isUnder(path: string, base: string): boolean {
  return path === base || path.startsWith(base + "/");
}

/** The base path of the item that the page lies under, or null. Exceptions win over matches. */
function matchBase(item: NavItem, path: string): string | null {
  if (item.except?.some((e) => isUnder(path, e))) return null;
  if (item.exact) return path === item.path ? item.path : null;
  for (const base of [item.path, ...(item.also ?? [])]) {
    if (isUnder(path, base)) return base;
  }
  return null;
}

export function itemMatches(item: NavItem, address: string): boolean {
  return matchBase(item, cleanPath(address)) !== null;
}

export function accessState(
  item: Pick<NavItem, "access">,
  perms: readonly string[],
  modules: readonly string[],
): AccessState {
  if (!item.access) return "available";
  const held = item.access.filter((a) => !a.perm || perms.includes(a.perm));
  if (held.length === 0) return "permission";
  if (held.some((a) => !a.module || modules.includes(a.module))) return "available";
  return "module";
}

/** Sections with only the items the user may open; empty sections are dropped. */
export function visibleSections(perms: readonly string[], modules: readonly string[]): NavSection[] {
  return navSections
    .map((s) => ({ ...s, items: s.items.filter((i) => accessState(i, perms, modules) === "available") }))
    .filter((s) => s.items.length > 0);
}

/** The item with the longest matching path, leaving "Главная" out. */
export function deepestItem(address: string, items: readonly NavItem[] = allNavItems): NavItem | null {
  const path = cleanPath(address);
  let best: NavItem | null = null;
  let bestLen = -1;
  for (const item of items) {
    if (item.path === HOME_PATH) continue;
    const base = matchBase(item, path);
    if (base !== null && base.length > bestLen) {
      best = item;
      bestLen = base.length;
    }
  }
  return best;
}

const pageTitles: readonly [string, string][] = [
  ["/cabinet/maintenance/plan", "Журналы"],
  ["/cabinet/maintenance", "Журнал ТО"],
  ["/cabinet/onboarding", "Настройка компании"],
  ["/cabinet/company/districts", "Районы"],
  ["/cabinet/profile", "Профиль"],
  ["/cabinet/privacy", "Приватность"],
  ["/cabinet/settings", "Настройки"],
  ["/cabinet/sessions", "Устройства"],
];

/** The header title of a page among the items the user sees. */
export function pageTitle(address: string, visible: readonly NavItem[]): string {
  const path = cleanPath(address);
  const fixed = pageTitles.find(([base]) => isUnder(path, base));
  if (fixed) return fixed[1];
  const item = visible.find((i) => itemMatches(i, path));
  return item ? item.label : "Кабинет";
}

export interface PaletteEntry {
  label: string;
  path: string;
}

interface PaletteExtra extends PaletteEntry {
  perm?: string;
  module?: string;
}

const paletteExtras: readonly PaletteExtra[] = [
  { label: "Создать заявку", path: "/cabinet/tickets/create", perm: "tickets.create" },
  { label: "История заявок", path: "/cabinet/tickets/history", perm: "tickets.list" },
  { label: "Журнал ТО", path: "/cabinet/maintenance", perm: "maintenance.view", module: "maintenance" },
  { label: "План ТО", path: "/cabinet/maintenance/plan", perm: "maintenance.plan", module: "maintenance" },
  { label: "Настройка журналов", path: "/cabinet/journals/setup", perm: "maintenance.plan", module: "maintenance" },
  {
    label: "Прошлые записи из Excel",
    path: "/cabinet/maintenance/plan/archive",
    perm: "maintenance.archive",
    module: "maintenance",
  },
];

export const personalEntries: readonly PaletteEntry[] = [
  { label: "Профиль", path: "/cabinet/profile" },
  { label: "Приватность", path: "/cabinet/privacy" },
  { label: "Настройки", path: "/cabinet/settings" },
  { label: "Устройства", path: "/cabinet/sessions" },
];

/** What the command palette offers; the extra entries count only once access is known. */
export function paletteEntries(
  visible: readonly NavSection[],
  ready: boolean,
  canNav: (perm: string) => boolean,
  has: (module: string) => boolean,
): PaletteEntry[] {
  const entries: PaletteEntry[] = visible.flatMap((s) => s.items.map((i) => ({ label: i.label, path: i.path })));
  if (ready) {
    for (const e of paletteExtras) {
      if (e.perm && !canNav(e.perm)) continue;
      if (e.module && !has(e.module)) continue;
      entries.push({ label: e.label, path: e.path });
    }
  }
  entries.push(...personalEntries);
  return entries;
}
