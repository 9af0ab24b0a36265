// Which screen a tab may show: the section itself, or a screen that explains what is missing.
import { accessState, cleanPath, deepestItem, isUnder } from "./navigation";

export type GuardResult = { kind: "allowed" } | { kind: "permission"; name: string } | { kind: "module"; name: string };

interface PermissionRule {
  prefix: string;
  perm: string;
  name: string;
}

// First matching prefix wins, so longer prefixes stand before the ones that contain them.
const permissionRules: readonly PermissionRule[] = [
  { prefix: "/cabinet/tickets/create", perm: "tickets.create", name: "создание заявок" },
  { prefix: "/cabinet/work/inspections", perm: "inspection.view", name: "осмотры" },
  { prefix: "/cabinet/work/plan", perm: "maintenance.plan", name: "планирование ТО" },
  { prefix: "/cabinet/work/setup", perm: "maintenance.plan", name: "настройку работ" },
  { prefix: "/cabinet/journals/inspections", perm: "inspection.view", name: "журнал осмотров" },
  { prefix: "/cabinet/journals/tickets", perm: "tickets.list", name: "журналы заявок" },
  { prefix: "/cabinet/journals/keys", perm: "keys.view", name: "журнал выдачи ключей" },
  { prefix: "/cabinet/journals/setup", perm: "maintenance.plan", name: "настройку ведения журналов" },
  { prefix: "/cabinet/maintenance/plan/archive", perm: "maintenance.archive", name: "перенос бумажных журналов" },
  { prefix: "/cabinet/maintenance/plan", perm: "maintenance.plan", name: "планирование ТО" },
  { prefix: "/cabinet/maintenance", perm: "maintenance.view", name: "журнал ТО" },
  { prefix: "/cabinet/settings/notifications", perm: "org.manage", name: "правила оповещений" },
];

const MAINTENANCE_MODULE = { module: "maintenance", name: "Техническое обслуживание" };
const moduleRules: readonly { prefix: string; module: string; name: string }[] = [
  { prefix: "/cabinet/work", ...MAINTENANCE_MODULE },
  { prefix: "/cabinet/maintenance", ...MAINTENANCE_MODULE },
  { prefix: "/cabinet/journals/inspections", ...MAINTENANCE_MODULE },
  { prefix: "/cabinet/journals/setup", ...MAINTENANCE_MODULE },
];

const TRANSFER_PATH = "/cabinet/connect/transfer";
const TRANSFER_PERMS = ["integrations.manage", "objects.create", "objects.lift.create"];

export interface GuardAccess {
  can: (perm: string) => boolean;
  has: (module: string) => boolean;
  perms: readonly string[];
  modules: readonly string[];
}

export function guardRoute(address: string, access: GuardAccess): GuardResult {
  const path = cleanPath(address);

  if (isUnder(path, TRANSFER_PATH)) {
    if (!access.has("obi_import")) return { kind: "module", name: "Импорт из «Оби»" };
    if (!TRANSFER_PERMS.every((p) => access.can(p))) return { kind: "permission", name: "импорт объектов и лифтов" };
    return { kind: "allowed" };
  }

  const rule = permissionRules.find((r) => isUnder(path, r.prefix));
  if (rule) {
    if (!access.can(rule.perm)) return { kind: "permission", name: rule.name };
    const mod = moduleRules.find((r) => isUnder(path, r.prefix));
    if (mod && !access.has(mod.module)) return { kind: "module", name: mod.name };
    return { kind: "allowed" };
  }

  const item = deepestItem(path);
  if (!item) return { kind: "allowed" };
  const state = accessState(item, access.perms, access.modules);
  if (state === "available") return { kind: "allowed" };
  // The module screen puts the name in « » itself; the permission text takes it quoted.
  if (state === "module") return { kind: "module", name: item.label };
  return { kind: "permission", name: `«${item.label}»` };
}
