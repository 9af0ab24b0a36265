import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import type { Lift, ServiceObject } from "../../objects";
import type { TicketDraft } from "../model";
import { CreateForm, type CreateFormDeps } from "./CreateForm";
import { CHECK_OBJECT_AND_LIFTS, NEED_OBJECT_AND_DESCRIPTION, NEED_TYPE, buildDraft, type FormValues } from "./form";

const object = (id: string, title: string): ServiceObject =>
  ({ id, title, address: `${title}, подъезд 1`, buildingsCount: 1, entrancesCount: 1 }) as ServiceObject;
const lift = (id: string, location: string, factoryNumber: string): Lift =>
  ({ id, objectId: "o1", location, modelName: null, factoryNumber, registrationNumber: null }) as Lift;

const OBJECTS = [object("o1", "ул. Ленина, 1"), object("o2", "пр. Мира, 5")];
const LIFTS = [lift("l1", "Подъезд 1", "A-17"), lift("l2", "Подъезд 2", "A-18")];

function deps(over: Partial<CreateFormDeps> = {}) {
  const d = {
    loadObjects: vi.fn(async () => OBJECTS),
    loadLifts: vi.fn(async () => LIFTS),
    loadEmployees: vi.fn(async () => [
      { id: "e1", fullName: "Сидоров", roles: ["mechanic"] },
      { id: "e2", fullName: "Бухгалтер", roles: ["accountant"] },
    ]),
    isPerformer: (roles: readonly string[]) => roles.includes("mechanic"),
    perms: () => ["tickets.create"],
    signedIn: () => true,
    createTicket: vi.fn((_fields: TicketDraft) => "new-id"),
    resubmitTicket: vi.fn((id: string, _fields: TicketDraft) => id),
    editableDraft: vi.fn((_id: string): TicketDraft | null => null),
    ...over,
  };
  return d;
}

function show(d: CreateFormDeps, correctId: string | null = null) {
  const onDone = vi.fn();
  render(
    <UiProvider>
      <CreateForm correctId={correctId} onDone={onDone} deps={d} />
    </UiProvider>,
  );
  return onDone;
}

async function choose(label: string, startsWith: string) {
  fireEvent.mouseDown(screen.getByRole("combobox", { name: label }));
  const option = await waitFor(() => {
    const found = [...document.querySelectorAll(".ant-select-item-option")].find(
      (el) => (el.textContent ?? "").startsWith(startsWith) && !el.closest(".ant-select-dropdown-hidden"),
    );
    if (!found) throw new Error(`no option ${startsWith}`);
    return found;
  });
  fireEvent.click(option);
}

const timeInput = () => screen.getByPlaceholderText("ЧЧ:ММ") as HTMLInputElement;
const type = (value: string) => fireEvent.change(timeInput(), { target: { value } });
const submit = () => fireEvent.click(screen.getByRole("button", { name: /Создать заявку|Сохранить и отправить/ }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the event time field", () => {
  it("masks typing and pasting and refuses what cannot be a time", async () => {
    show(deps());
    expect(screen.queryByPlaceholderText("ЧЧ:ММ")).toBeNull();
    fireEvent.click(screen.getByText("Застревание"));
    expect(screen.getByText("В кабине люди.")).toBeTruthy();
    type("9");
    expect(timeInput().value).toBe("09:");
    type("09:3");
    type("09:30");
    expect(timeInput().value).toBe("09:30");
    type("09:305");
    expect(timeInput().value).toBe("09:30");
    type("");
    type("2");
    type("25");
    expect(timeInput().value).toBe("2");
    type("1 7 4 5"); // pasted with spaces
    expect(timeInput().value).toBe("17:45");
    type("17:4");
    fireEvent.blur(timeInput());
    expect(screen.getByText("Укажите время от 00:00 до 23:59.")).toBeTruthy();
  });

  it("at ten past midnight 23:50 is sent as yesterday's, without an engineer for a user who may not assign", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 1, 0, 10));
    const d = deps();
    const onDone = show(d);
    await choose("Объект", "ул. Ленина, 1");
    await waitFor(() =>
      expect(screen.getByRole("combobox", { name: "Лифт" }).closest(".ant-select-disabled")).toBeNull(),
    );
    await choose("Лифт", "Подъезд 2");
    fireEvent.click(screen.getByText("Лифт не работает"));
    type("2350");
    fireEvent.change(screen.getByRole("textbox", { name: "Описание" }), {
      target: { value: "  Стоит между этажами " },
    });
    expect(screen.queryByRole("combobox", { name: "Механик" })).toBeNull();
    submit();
    expect(d.createTicket).toHaveBeenCalledWith({
      objectId: "o1",
      objectName: "ул. Ленина, 1",
      liftId: "l2",
      liftName: "Подъезд 2",
      liftNumber: "A-18",
      description: "Стоит между этажами",
      ticketType: "stopped",
      assignedMechanicId: null,
      assignedMechanicName: null,
      eventTime: new Date(2026, 1, 28, 23, 50).toISOString(),
    });
    expect(onDone).toHaveBeenCalledWith("new-id");
    expect(d.loadEmployees).not.toHaveBeenCalled();
  });
});

describe("the create form", () => {
  it("checks in order: object and description, then type", async () => {
    const d = deps();
    show(d);
    await waitFor(() => expect(d.loadObjects).toHaveBeenCalled());
    submit();
    expect(screen.getByText(NEED_OBJECT_AND_DESCRIPTION)).toBeTruthy();
    await choose("Объект", "пр. Мира, 5");
    fireEvent.change(screen.getByRole("textbox", { name: "Описание" }), { target: { value: "Шум" } });
    submit();
    expect(await screen.findByText(NEED_TYPE)).toBeTruthy();
    expect(d.createTicket).not.toHaveBeenCalled();
  });

  it("a check's message goes when its field changes; another field's failure shows alone", async () => {
    const d = deps();
    show(d);
    await waitFor(() => expect(d.loadObjects).toHaveBeenCalled());
    await choose("Объект", "пр. Мира, 5");
    fireEvent.change(screen.getByRole("textbox", { name: "Описание" }), { target: { value: "Шум" } });
    submit();
    expect(await screen.findByText(NEED_TYPE)).toBeTruthy();
    fireEvent.click(screen.getByText("Застревание"));
    await waitFor(() => expect(screen.queryByText(NEED_TYPE)).toBeNull());
    fireEvent.change(screen.getByRole("textbox", { name: "Описание" }), { target: { value: "" } });
    submit();
    expect(await screen.findByText(NEED_OBJECT_AND_DESCRIPTION)).toBeTruthy();
    expect(screen.queryByText(NEED_TYPE)).toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "Описание" }), { target: { value: "Двое в кабине" } });
    await waitFor(() => expect(screen.queryByText(NEED_OBJECT_AND_DESCRIPTION)).toBeNull());
  });

  it("counts the description near its limit and refuses a longer one", async () => {
    const d = deps();
    show(d);
    await waitFor(() => expect(d.loadObjects).toHaveBeenCalled());
    await choose("Объект", "пр. Мира, 5");
    fireEvent.click(screen.getByText("Неисправность"));
    const description = screen.getByRole("textbox", { name: "Описание" });
    fireEvent.change(description, { target: { value: "ж".repeat(4000) } });
    expect(screen.queryByText(/\/ 5000$/)).toBeNull();
    fireEvent.change(description, { target: { value: "ж".repeat(5001) } });
    expect(screen.getByText("5001 / 5000")).toBeTruthy();
    submit();
    expect(await screen.findByText("Поле «Описание» длиннее 5000 символов. Сократите текст.")).toBeTruthy();
    expect(d.createTicket).not.toHaveBeenCalled();
  });

  it("offers only performers as engineers to a user who may assign", async () => {
    const d = deps({ perms: () => ["tickets.create", "tickets.assign"] });
    show(d);
    await waitFor(() => expect(d.loadEmployees).toHaveBeenCalled());
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Механик" }));
    await waitFor(() => expect(document.querySelectorAll(".ant-select-item-option")).toHaveLength(1));
    expect(document.querySelector(".ant-select-item-option")?.textContent).toBe("Сидоров");
  });

  it("corrects a refused ticket: fills the form, selects the stored lift once loaded, and resubmits", async () => {
    const draft: TicketDraft = {
      objectId: "o1",
      objectName: "ул. Ленина, 1",
      liftId: "l1",
      description: "Не едет",
      ticketType: "emergency",
      eventTime: null,
    };
    const d = deps({ editableDraft: vi.fn(() => draft) });
    show(d, "t-9");
    expect(screen.getByRole("button", { name: "Сохранить и отправить" })).toBeTruthy();
    await waitFor(() => expect(document.body.textContent).toContain("Подъезд 1 · № A-17"));
    submit();
    expect(d.resubmitTicket).toHaveBeenCalledWith(
      "t-9",
      expect.objectContaining({ liftId: "l1", liftNumber: "A-17", description: "Не едет" }),
    );
    expect(d.createTicket).not.toHaveBeenCalled();
  });

  it("says when a ticket cannot be corrected", () => {
    show(deps(), "t-9");
    expect(screen.getByText("Заявка недоступна для исправления. Проверьте результат отправки.")).toBeTruthy();
  });

  it("shows an outbox refusal as a ticket not created", async () => {
    const draft: TicketDraft = { objectId: "o1", objectName: "x", description: "d", ticketType: "intercom" };
    const d = deps({
      editableDraft: vi.fn(() => draft),
      resubmitTicket: vi.fn(() => {
        throw new Error("Сначала проверьте результат отправки заявки.");
      }),
    });
    show(d, "t-1");
    await waitFor(() => expect(d.loadLifts).toHaveBeenCalled());
    await waitFor(() =>
      expect(screen.getByRole("combobox", { name: "Лифт" }).closest(".ant-select-disabled")).toBeNull(),
    );
    submit();
    expect(await screen.findByText("Заявка не создана")).toBeTruthy();
    expect(screen.getByText("Сначала проверьте результат отправки заявки.")).toBeTruthy();
  });
});

describe("submission checks", () => {
  const values: FormValues = {
    objectId: "o1",
    liftId: "l9",
    ticketType: "emergency",
    eventTime: { date: null, time: "" },
    description: "Шум",
    engineerId: null,
  };
  const ctx = { objects: OBJECTS, lifts: LIFTS, loading: false, mayAssign: false, engineers: [], signedIn: true };

  it.each([
    ["a lift no longer in the object's list", values, ctx],
    ["lifts still loading", { ...values, liftId: null }, { ...ctx, loading: true }],
    ["lifts failed to load", { ...values, liftId: null }, { ...ctx, lifts: null }],
    ["an object not in the loaded list", { ...values, objectId: "o9", liftId: null }, ctx],
  ])("%s blocks submission with the lift-loading message", (_name, v, c) => {
    expect(buildDraft(v, c)).toEqual({ error: CHECK_OBJECT_AND_LIFTS });
  });
});
