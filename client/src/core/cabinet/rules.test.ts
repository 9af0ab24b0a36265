import { describe, expect, it } from "vitest";
import { companyBadge, companyLabel, companyAvatarName } from "./company";
import { guardRoute } from "./guard";
import { accessState, deepestItem, pageTitle, visibleSections, allNavItems } from "./navigation";
import { closeTab, initialWorkspace, isSectionRoot, openAddress, tabFor } from "./tabs";

function access(perms: string[], modules: string[]) {
  return { perms, modules, can: (p: string) => perms.includes(p), has: (m: string) => modules.includes(m) };
}

describe("navigation access", () => {
  const journals = allNavItems.find((i) => i.label === "Журналы")!;
  it.each([
    [[], [], "permission"],
    [["keys.view"], [], "available"],
    [["maintenance.view"], [], "module"],
    [["maintenance.view"], ["maintenance"], "available"],
    [["inspection.view", "maintenance.view"], ["shifts"], "module"],
  ])("journals with perms %j and modules %j are %s", (perms, modules, state) => {
    expect(accessState(journals, perms, modules)).toBe(state);
  });

  it("hides sections left empty and keeps the order of items", () => {
    const labels = (perms: string[], modules: string[] = []) =>
      visibleSections(perms, modules).map((s) => [s.title, s.items.map((i) => i.label)]);
    expect(labels([])).toEqual([
      [null, ["Главная", "Обучение"]],
      ["Связь", ["Мессенджер"]],
      ["Управление", ["Команда"]],
    ]);
    expect(labels(["tickets.list", "maintenance.view"])).toEqual([
      [null, ["Главная", "Обучение"]],
      ["Работа", ["Заявки", "Журналы"]],
      ["Связь", ["Мессенджер"]],
      ["Управление", ["Команда"]],
    ]);
  });

  it.each([
    ["/cabinet/connect/transfer/", "Администрирование"],
    ["/cabinet/connect/agents", "Телеметрия"],
    ["/cabinet/maintenance/plan", "Осмотры и ТО"],
    ["/cabinet/maintenance/plan/archive", "Журналы"],
    ["/cabinet/maintenance/journal", "Журналы"],
    ["/cabinet/company/roles", "Роли и доступ"],
    ["/cabinet/company/districts", null],
    ["/cabinet/objects/view/?id=3", "Объекты"],
    ["/cabinet/", null],
  ])("%s belongs to %s", (address, label) => {
    expect(deepestItem(address)?.label ?? null).toBe(label);
  });

  it.each([
    ["/cabinet/maintenance/plan/", "Журналы"],
    ["/cabinet/maintenance/journal/", "Журнал ТО"],
    ["/cabinet/company/districts/", "Районы"],
    ["/cabinet/tickets/view/?id=1", "Заявки"],
    ["/cabinet/objects/", "Кабинет"],
    ["/cabinet/", "Главная"],
  ])("title of %s is %s for a user with tickets only", (address, title) => {
    const visible = visibleSections(["tickets.list"], []).flatMap((s) => s.items);
    expect(pageTitle(address, visible)).toBe(title);
  });
});

describe("route guard", () => {
  it.each([
    ["/cabinet/objects/", [], [], { kind: "permission", name: "«Объекты»" }],
    ["/cabinet/objects/view/?id=1", ["objects.list"], [], { kind: "allowed" }],
    ["/cabinet/maintenance/", ["maintenance.view"], [], { kind: "module", name: "Техническое обслуживание" }],
    ["/cabinet/maintenance/", [], ["maintenance"], { kind: "permission", name: "журнал ТО" }],
    [
      "/cabinet/maintenance/plan/archive",
      ["maintenance.view"],
      ["maintenance"],
      { kind: "permission", name: "перенос бумажных журналов" },
    ],
    ["/cabinet/journals/tickets/?kind=lift", ["tickets.list"], [], { kind: "allowed" }],
    ["/cabinet/tickets/create/", ["tickets.list"], [], { kind: "permission", name: "создание заявок" }],
    ["/cabinet/tickets/create/?id=t1", ["tickets.list", "tickets.create"], [], { kind: "allowed" }],
    ["/cabinet/work/inspections/view", ["maintenance.view"], ["maintenance"], { kind: "permission", name: "осмотры" }],
    ["/cabinet/work/", ["maintenance.view"], [], { kind: "module", name: "Осмотры и ТО" }],
    [
      "/cabinet/connect/transfer",
      ["integrations.manage", "objects.create", "objects.lift.create"],
      [],
      { kind: "module", name: "Импорт из «Оби»" },
    ],
    [
      "/cabinet/connect/transfer",
      ["integrations.manage", "objects.create"],
      ["obi_import"],
      { kind: "permission", name: "импорт объектов и лифтов" },
    ],
    ["/cabinet/settings/notifications", [], [], { kind: "permission", name: "правила оповещений" }],
    ["/cabinet/settings/", [], [], { kind: "allowed" }],
    ["/cabinet/company/districts", [], [], { kind: "allowed" }],
    ["/cabinet/nowhere", [], [], { kind: "allowed" }],
  ])("%s with %j %j", (address, perms, modules, verdict) => {
    expect(guardRoute(address, access(perms, modules))).toEqual(verdict);
  });
});

describe("workspace tabs", () => {
  it.each([
    ["/cabinet/company/roles/?id=2", "roles", "Роли и доступ"],
    ["/cabinet/company/", "company", "Компания"],
    ["/cabinet/maintenance/plan/", "work", "Осмотры и ТО"],
    ["/cabinet/maintenance/plan/archive/", "journals", "Журналы"],
    ["/cabinet/maintenance/journal/", "journals", "Журналы"],
    ["/cabinet/journals/inspections/view/?id=1", "work", "Осмотры и ТО"],
    ["/cabinet/journals/keys/view/", "keys", "Ключи и доступ"],
    ["/cabinet/contracts/view/?id=1", "contracts", "Договоры и акты"],
    ["/cabinet/whatever/", "whatever", "Главная"],
    ["/cabinet/", "home", "Главная"],
  ])("%s opens in tab %s «%s»", (address, id, title) => {
    expect(tabFor(address)).toEqual({ id, title, url: address });
  });

  it.each([
    ["/cabinet/objects/", true],
    ["/cabinet/objects", true],
    ["/cabinet/objects/?q=1", false],
    ["/cabinet/objects/#top", false],
    ["/cabinet/objects/view/", false],
    ["/cabinet/company/roles/?id=1", true],
  ])("%s is a section root: %s", (address, root) => {
    expect(isSectionRoot(address)).toBe(root);
  });

  it("returns to where the user left a section when its root is opened again", () => {
    let s = initialWorkspace("/cabinet/objects/view/?id=7");
    s = openAddress(s, "/cabinet/tickets/");
    s = openAddress(s, "/cabinet/objects/");
    expect(s.activeId).toBe("objects");
    expect(s.tabs.map((t) => [t.id, t.url])).toEqual([
      ["home", "/cabinet/"],
      ["objects", "/cabinet/objects/view/?id=7"],
      ["tickets", "/cabinet/tickets/"],
    ]);
    // Inside the active section the root is a real move; so is an explicit non-fresh open.
    expect(openAddress(s, "/cabinet/objects/").tabs[1].url).toBe("/cabinet/objects/");
    expect(openAddress(openAddress(s, "/cabinet/tickets/"), "/cabinet/objects/", { fresh: false }).tabs[1].url).toBe(
      "/cabinet/objects/",
    );
  });

  it("reopens the messenger at its last address even after its tab was closed", () => {
    let s = initialWorkspace("/cabinet/chat/view/?id=5");
    s = closeTab(s, "chat");
    s = openAddress(s, "/cabinet/chat/");
    expect(s.tabs.find((t) => t.id === "chat")?.url).toBe("/cabinet/chat/view/?id=5");
  });

  it("closing the active tab activates the one now at its place, else the last; home stays", () => {
    let s = initialWorkspace("/cabinet/");
    for (const a of ["/cabinet/objects/", "/cabinet/tickets/", "/cabinet/keys/"]) s = openAddress(s, a);
    s = { ...s, activeId: "tickets" };
    expect(closeTab(s, "tickets").activeId).toBe("keys");
    expect(closeTab({ ...s, activeId: "keys" }, "keys").activeId).toBe("tickets");
    expect(closeTab(s, "objects").activeId).toBe("tickets");
    expect(closeTab(s, "home")).toBe(s);
  });

  it("an entry on a home address becomes the home tab's address", () => {
    expect(initialWorkspace("/cabinet/?previewUpdate=1").tabs).toEqual([
      { id: "home", title: "Главная", url: "/cabinet/?previewUpdate=1" },
    ]);
  });
});

describe("company names", () => {
  it.each([
    ["ооо «Лифт-Сервис»", "ООО", "«Лифт\u2011Сервис»", "ООО «Лифт-Сервис»", "Лифт-Сервис"],
    ['АО "Подъем"', "АО", "«Подъем»", 'АО "Подъем"', "Подъем"],
    ["Тсж Рассвет", "ТСЖ", "«Рассвет»", "ТСЖ Рассвет", "Рассвет"],
    ["ИП", "ИП", "«»", "ИП", ""],
    ["Аоника", null, "Аоника", "Аоника", "Аоника"],
    ["Иппон-Лифт", null, "Иппон\u2011Лифт", "Иппон-Лифт", "Иппон-Лифт"],
  ])("%s", (name, form, title, label, avatar) => {
    expect(companyBadge(name)).toEqual({ form, title });
    expect(companyLabel(name)).toBe(label);
    expect(companyAvatarName(name)).toBe(avatar);
  });

  it("falls back to «Кабинет» without a name", () => {
    expect(companyBadge(undefined)).toEqual({ form: null, title: "Кабинет" });
  });
});
