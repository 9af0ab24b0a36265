import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ApiError, NetError } from "../api/errors";
import { Cabinet } from "./Cabinet";
import { lazySection, SECTION_LOADING } from "./lazy";
import { registerCabinetScreens, useWorkspace } from "./registry";
import { cabinetFixture, capabilitiesAnswer, type FixtureOptions } from "./testing";

function ObjectScreen() {
  const { url } = useWorkspace();
  const id = new URL(url, "http://x").searchParams.get("id");
  return <p>{id ? `Объект ${id}` : "Список объектов"}</p>;
}
function Broken(): never {
  throw new Error("render failed");
}
registerCabinetScreens({
  "/cabinet/objects": ObjectScreen,
  "/cabinet/objects/view": ObjectScreen,
  "/cabinet/reports": Broken,
});

// A section whose chunk fails to arrive the first time (as when the network drops the request).
let contractsImports = 0;
const contracts = lazySection(async () => {
  contractsImports += 1;
  if (contractsImports === 1) throw new TypeError("Failed to fetch dynamically imported module");
  return { ContractsScreen: () => <p>Список договоров</p> };
});
registerCabinetScreens({ "/cabinet/contracts": contracts.screen((m) => m.ContractsScreen) });

function open(address: string, opts: FixtureOptions = {}) {
  window.history.replaceState(null, "", address);
  const fx = cabinetFixture(opts);
  render(<Cabinet services={fx.services} />);
  return fx;
}

const withPerms = (perms: string[], modules: string[] = [], extra: FixtureOptions["api"] = {}) => ({
  api: {
    "GET /users/me/capabilities": capabilitiesAnswer(perms, modules),
    "GET /company/consent": { needs_pdn: false, documents: [] },
    ...extra,
  },
});

const sidebarLabels = () =>
  within(screen.getByRole("navigation", { name: "Разделы кабинета" }))
    .getAllByRole("link")
    .map((a) => a.querySelector(".cabinet-nav__label")?.textContent);

beforeEach(() => localStorage.setItem("cabinet.sidebar.reference-collapsed", "0"));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("sidebar and palette", () => {
  it("before the first capability answer shows only the items without access rules", async () => {
    open("/cabinet/");
    expect(sidebarLabels()).toEqual(["Главная", "Обучение", "Мессенджер", "Команда"]);
    expect(screen.getByText("Загрузка доступа…")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Поиск" }));
    const options = await screen.findAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([
      "Главная",
      "Обучение",
      "Мессенджер",
      "Команда",
      "Профиль",
      "Приватность",
      "Настройки",
      "Устройства",
    ]);
  });

  it("a palette entry deeper in a section opens that page, not the section's last address", async () => {
    open("/cabinet/tickets/view/?id=3", withPerms(["tickets.list", "tickets.create"]));
    await screen.findByRole("link", { name: "Заявки" });
    fireEvent.click(screen.getByRole("button", { name: "Поиск" }));
    fireEvent.change(await screen.findByRole("textbox", { name: "Раздел или действие" }), {
      target: { value: "истор" },
    });
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["История заявок"]);
    fireEvent.click(options[0]);
    expect(window.location.pathname).toBe("/cabinet/tickets/history/");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Главная", "Заявки"]);
  });

  it("with tickets.list but not objects.list shows «Заявки», hides «Объекты» and guards the objects page", async () => {
    open("/cabinet/objects/", withPerms(["tickets.list"]));
    expect(await screen.findByText("Недостаточно прав")).toBeTruthy();
    expect(screen.getByText("Нет доступа в «Объекты». Доступ выдает администратор компании.")).toBeTruthy();
    expect(sidebarLabels()).toContain("Заявки");
    expect(sidebarLabels()).not.toContain("Объекты");
  });

  it("shows the module screen for maintenance when the module is off", async () => {
    open("/cabinet/maintenance/", withPerms(["maintenance.view"]));
    expect(await screen.findByText("Раздел «Техническое обслуживание» недоступен")).toBeTruthy();
    expect(
      screen.getByText("Модуль не подключен для компании. Условия подключения можно уточнить в поддержке."),
    ).toBeTruthy();
  });

  it("counts join requests on «Команда» for a user who manages users", async () => {
    open(
      "/cabinet/",
      withPerms(["users.manage"], [], { "GET /company/join-requests": { requests: [{ id: 1 }, { id: 2 }] } }),
    );
    const team = await screen.findByRole("link", { name: /Команда/ });
    await waitFor(() => expect(team.textContent).toContain("2"));
  });

  it("disables «Создать заявку» in a read-only company and says why", async () => {
    open("/cabinet/", { ...withPerms(["tickets.create"]), scope: "read_only" });
    const button = await screen.findByRole("button", { name: "Создать заявку" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.getAttribute("title")).toBe("Компания доступна только для просмотра");
    expect(screen.getByText("Доступ ограничен — доступны просмотр и выгрузка.")).toBeTruthy();
  });

  it("Ctrl+B collapses the sidebar to a rail and remembers it; not while typing", async () => {
    open("/cabinet/", withPerms([]));
    const aside = document.querySelector(".cabinet-sidebar")!;
    fireEvent.keyDown(window, { key: "b", code: "KeyB", ctrlKey: true });
    expect(aside.className).toContain("cabinet-sidebar--collapsed");
    expect(localStorage.getItem("cabinet.sidebar.reference-collapsed")).toBe("1");

    fireEvent.click(screen.getByRole("button", { name: "Поиск" }));
    const input = await screen.findByRole("textbox", { name: "Раздел или действие" });
    input.focus();
    fireEvent.keyDown(input, { key: "b", code: "KeyB", ctrlKey: true });
    expect(localStorage.getItem("cabinet.sidebar.reference-collapsed")).toBe("1");
  });
});

describe("workspace tabs", () => {
  it("returning to a section from the sidebar shows where the user left it", async () => {
    open("/cabinet/objects/view/?id=7", withPerms(["objects.list", "tickets.list"]));
    expect(await screen.findByText("Объект 7")).toBeTruthy();
    fireEvent.click(screen.getByRole("link", { name: "Заявки" }));
    expect(window.location.pathname).toBe("/cabinet/tickets/");
    expect(screen.getByRole("tab", { name: "Заявки" }).getAttribute("aria-selected")).toBe("true");

    fireEvent.click(screen.getByRole("link", { name: "Объекты" }));
    expect(window.location.pathname + window.location.search).toBe("/cabinet/objects/view/?id=7");
    expect(screen.getByText("Объект 7")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Объекты" }).getAttribute("aria-selected")).toBe("true");
  });

  it("keeps the scroll position of each tab and shows the messenger in its own panel", async () => {
    open("/cabinet/objects/", withPerms(["objects.list", "tickets.list"]));
    await screen.findByText("Список объектов");
    const sections = screen.getByTestId("cabinet-sections");
    sections.scrollTop = 300;
    fireEvent.click(screen.getByRole("link", { name: "Заявки" }));
    expect(sections.scrollTop).toBe(0);
    sections.scrollTop = 40;
    fireEvent.click(screen.getByRole("link", { name: "Объекты" }));
    expect(sections.scrollTop).toBe(300);

    // The header condenses past 56 px and expands again only below 12 px.
    const header = document.querySelector(".cabinet-header")!;
    const condensedAt = (top: number) => {
      sections.scrollTop = top;
      fireEvent.scroll(sections);
      return header.classList.contains("cabinet-header--condensed");
    };
    expect([condensedAt(56), condensedAt(57), condensedAt(30), condensedAt(12), condensedAt(11)]).toEqual([
      false,
      true,
      true,
      true,
      false,
    ]);
    sections.scrollTop = 300;

    fireEvent.click(screen.getByRole("link", { name: "Мессенджер" }));
    const messenger = document.querySelector(".cabinet-messenger") as HTMLElement;
    expect(messenger.hidden).toBe(false);
    expect(sections.hidden).toBe(true);
    expect(sections.hasAttribute("inert")).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "Заявки" }));
    expect([messenger.hidden, sections.hidden, sections.scrollTop]).toEqual([true, false, 40]);
    // The panel stays mounted, so the messenger keeps its state while hidden.
    expect(messenger.querySelector('[role="tabpanel"]')).not.toBeNull();
  });

  it("follows back and forward without adding history entries", async () => {
    open("/cabinet/objects/", withPerms(["objects.list", "tickets.list"]));
    await screen.findByText("Список объектов");
    const before = window.history.length;
    fireEvent.click(screen.getByRole("link", { name: "Заявки" }));
    expect(window.history.length).toBe(before + 1);
    await act(async () => {
      window.history.replaceState(null, "", "/cabinet/objects/view/?id=9");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    expect(screen.getByRole("tab", { name: "Объекты" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("Объект 9")).toBeTruthy();
    expect(window.history.length).toBe(before + 1);
  });

  it("Delete closes the focused tab; arrows move between tabs; home cannot be closed", async () => {
    open("/cabinet/objects/", withPerms(["objects.list", "tickets.list"]));
    await screen.findByText("Список объектов");
    fireEvent.click(screen.getByRole("link", { name: "Заявки" }));
    const tabs = () => screen.getAllByRole("tab").map((t) => t.textContent);
    expect(tabs()).toEqual(["Главная", "Объекты", "Заявки"]);

    fireEvent.keyDown(screen.getByRole("tab", { name: "Заявки" }), { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Главная" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(screen.getByRole("tab", { name: "Главная" }), { key: "Delete" });
    expect(tabs()).toEqual(["Главная", "Объекты", "Заявки"]);
    fireEvent.keyDown(screen.getByRole("tab", { name: "Главная" }), { key: "End" });
    fireEvent.keyDown(screen.getByRole("tab", { name: "Заявки" }), { key: "Delete" });
    expect(tabs()).toEqual(["Главная", "Объекты"]);
    expect(screen.getByRole("tab", { name: "Объекты" }).getAttribute("aria-selected")).toBe("true");
    expect(window.location.pathname).toBe("/cabinet/objects/");

    fireEvent.click(screen.getByRole("button", { name: "Закрыть вкладку «Объекты»" }));
    expect(tabs()).toEqual(["Главная"]);
  });

  it("contains a failing screen in its tab, and shows unknown addresses as unavailable", async () => {
    open("/cabinet/reports/", withPerms(["reports.create", "objects.list"], ["reports"]));
    expect(await screen.findByText(/Не удалось открыть раздел\./)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Повторить" })).toBeTruthy();
    fireEvent.click(screen.getByRole("link", { name: "Объекты" }));
    expect(screen.getByText("Список объектов")).toBeTruthy();

    cleanup();
    open("/cabinet/nowhere/", withPerms([]));
    expect(await screen.findByText("Раздел недоступен.")).toBeTruthy();
  });

  it("a section whose chunk fails to load shows the failure in its tab; «Повторить» loads it again", async () => {
    open("/cabinet/contracts/", withPerms(["contracts.view"], ["contracts"]));
    expect(await screen.findByText(/Не удалось открыть раздел\./)).toBeTruthy();
    expect(contractsImports).toBe(1);
    // The sidebar and the other tabs go on working meanwhile.
    expect(screen.getByRole("link", { name: "Договоры" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(screen.getByText(SECTION_LOADING)).toBeTruthy();
    expect(await screen.findByText("Список договоров")).toBeTruthy();
    expect(contractsImports).toBe(2);
  });

  it("shows a placeholder for a section whose screens are not registered", async () => {
    open("/cabinet/training/", withPerms([]));
    expect(await screen.findByRole("heading", { name: "Обучение", level: 2 })).toBeTruthy();
  });

  it("«Повторить» on «Загрузка доступа…» asks for the rights again", async () => {
    const fx = open("/cabinet/", {});
    fireEvent.click(await screen.findByRole("button", { name: "Повторить" }));
    expect(fx.calls.filter((c) => c.path === "/users/me/capabilities").length).toBe(2);
  });
});

describe("before the rights load", () => {
  function CachedList() {
    return <p>Заявки с устройства</p>;
  }
  registerCabinetScreens({ "/cabinet/tickets": CachedList }, { fromHint: true });
  const remember = (perms: string[]) =>
    localStorage.setItem("orvex.caps.hint.v2", JSON.stringify({ "u1:c1": { modules: [], perms } }));

  it.each([
    [
      "a screen that draws from the device copy shows under remembered rights",
      "/cabinet/tickets/",
      ["tickets.list"],
      "Заявки с устройства",
    ],
    [
      "remembered rights without the permission keep waiting",
      "/cabinet/tickets/",
      ["objects.list"],
      "Загрузка доступа…",
    ],
    ["other screens keep waiting for the rights", "/cabinet/objects/", ["objects.list"], "Загрузка доступа…"],
  ])("%s", async (_name, address, perms, text) => {
    remember(perms);
    // The capability request never answers, as after a restart without network.
    open(address, {});
    expect((await screen.findAllByText(text)).length).toBeGreaterThan(0);
    expect(screen.queryByText("Заявки с устройства") !== null).toBe(text === "Заявки с устройства");
  });
});

describe("cabinet root decisions", () => {
  it("sends a visitor without a session to the sign-in page with the address to return to", async () => {
    const fx = open("/cabinet/objects/?id=1", { user: null });
    await waitFor(() =>
      expect(fx.loadPage).toHaveBeenCalledWith("/login/?next=%2Fcabinet%2Fobjects%2F%3Fid%3D1", true),
    );
    expect(document.querySelector(".cabinet")).toBeNull();
  });

  it("shows the suspended company screen", async () => {
    const fx = open("/cabinet/", { scope: "support" });
    expect(await screen.findByText("Доступ компании приостановлен")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(fx.accounts.logout).toHaveBeenCalled();
    expect(fx.calls.some((c) => c.path === "/company/consent")).toBe(false);
  });

  it("shows the failed support hand-over screen", async () => {
    const fx = open("/cabinet/", { handoff: { requested: true, token: null } });
    expect(await screen.findByText("Сессия поддержки не открылась")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Вернуться в штаб" }));
    expect(fx.loadPage).toHaveBeenCalledWith("/staff/");
  });

  it("asks for consent before the cabinet and shows why saving it failed", async () => {
    let accepted = false;
    const fx = open("/cabinet/", {
      api: {
        "GET /users/me/capabilities": capabilitiesAnswer([]),
        "GET /company/consent": { needs_pdn: true, documents: [] },
        "POST /company/accept-pdn": () => {
          if (!accepted) {
            accepted = true;
            throw new ApiError(500, "Ошибка запроса (500)", undefined, undefined, { fromAnswer: false });
          }
          return {};
        },
      },
    });
    const accept = await screen.findByRole("button", { name: "Принять и продолжить" });
    fireEvent.click(accept);
    expect(await screen.findByText("Не удалось сохранить согласие.")).toBeTruthy();
    fireEvent.click(accept);
    await waitFor(() => expect(document.querySelector(".cabinet")).not.toBeNull());
    expect(fx.calls.find((c) => c.path === "/company/accept-pdn")?.body).toEqual({});
  });

  it("makes the user replace an issued password", async () => {
    const fx = open("/cabinet/", {
      user: { passwordChangeRequired: true },
      api: {
        "GET /company/consent": { needs_pdn: false },
        "POST /users/me/change-password": (body?: unknown) => {
          if ((body as { oldPassword: string }).oldPassword !== "issued1")
            throw new NetError(400, "", "invalid_current_password");
          return {};
        },
      },
    });
    await screen.findByText("Создайте свой пароль");
    const fill = async (issued: string, next: string, repeat: string) => {
      fireEvent.change(screen.getByLabelText("Выданный пароль"), { target: { value: issued } });
      fireEvent.change(screen.getByLabelText("Новый пароль"), { target: { value: next } });
      fireEvent.change(screen.getByLabelText("Повтор пароля"), { target: { value: repeat } });
      // The kit keeps the spinner of a finished request until its leave animation ends.
      fireEvent.click(await screen.findByRole("button", { name: /Сохранить$/ }));
    };
    const cases: Array<[string, string, string, string]> = [
      ["issued1", "12345", "12345", "Новый пароль должен содержать не менее 6 символов."],
      ["issued1", "secret1", "secret2", "Пароли не совпадают."],
      ["secret1", "secret1", "secret1", "Новый пароль должен отличаться от выданного."],
      ["wrong", "secret1", "secret1", "Выданный пароль введен неверно."],
    ];
    for (const [issued, next, repeat, message] of cases) {
      await fill(issued, next, repeat);
      expect(await screen.findByText(message)).toBeTruthy();
    }
    await fill("issued1", "secret1", "secret1");
    await waitFor(() => expect(fx.accounts.setUser).toHaveBeenCalled());
    expect(fx.accounts.setUser.mock.calls[0][0]).toMatchObject({ id: "u1", passwordChangeRequired: false });
    expect(await screen.findByRole("navigation", { name: "Разделы кабинета" })).toBeTruthy();
  });

  it("offers new legal documents once a day", async () => {
    const documents = [
      { doc_type: "offer", version: 2, pending_version: 3, pending_url: "/x.pdf", pending_accepted: false },
    ];
    open("/cabinet/", { api: { "GET /company/consent": { needs_pdn: false, documents } } });
    fireEvent.click(await screen.findByRole("button", { name: "Позже" }));
    const at = Number(localStorage.getItem("orvex-legal-later:offer:3"));
    expect(Date.now() - at).toBeLessThan(5_000);

    cleanup();
    open("/cabinet/", { api: { "GET /company/consent": { needs_pdn: false, documents } } });
    await screen.findByRole("navigation", { name: "Разделы кабинета" });
    await act(async () => undefined);
    expect(screen.queryByText("Документы компании")).toBeNull();
  });

  it("shows the support banner and only the sign-out entry for accounts", async () => {
    const fx = open("/cabinet/", { impersonated: true, ...withPerms([]) });
    expect(
      await screen.findByText(
        "Режим поддержки: вы смотрите кабинет клиента как оператор платформы — только чтение, сессия 15 минут.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Выйти из режима" }));
    expect(fx.accounts.exitImpersonation).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Меню аккаунта" }));
    await screen.findByText("Профиль");
    expect(screen.queryByText("Добавить аккаунт")).toBeNull();
    expect(screen.getByText("Выйти")).toBeTruthy();
  });

  it("lists the other saved accounts with company and person, and signs out of all", async () => {
    const fx = open("/cabinet/", {
      ...withPerms([]),
      accounts: [
        { id: "u1:c1", name: "Ирина Петрова", company: "c1" },
        { id: "u2:c2", name: "Иван Смирнов", company: "c2" },
        { id: "u3:c3", name: "—", company: null },
      ],
      companyNames: { c1: "ООО «Лифт-Сервис»", c2: "зао Альфа" },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Меню аккаунта" }));
    fireEvent.click(await screen.findByText("ЗАО Альфа · Иван Смирнов"));
    expect(fx.accounts.activate).toHaveBeenCalledWith("u2:c2");
    fireEvent.click(screen.getByRole("button", { name: "Меню аккаунта" }));
    expect(await screen.findByText("Аккаунт")).toBeTruthy();
    fireEvent.click(screen.getByText("Выйти из этого аккаунта"));
    expect(fx.accounts.removeAccount).toHaveBeenCalledWith("u1:c1");
    fireEvent.click(screen.getByRole("button", { name: "Меню аккаунта" }));
    fireEvent.click(await screen.findByText("Выйти из всех"));
    expect(fx.accounts.logout).toHaveBeenCalled();
  });
});
