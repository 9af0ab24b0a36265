import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MachineRoomsStore } from "../rooms";
import { installFakeApi, type FakeApi } from "../../../core/testing/fake_http";
import { aLift } from "../testing/records";
import { KeySetForm } from "./KeySetForm";
import { RoomForm } from "./RoomForm";

const room = { id: "r1", label: "МП", kind: "machine", photos: [], lifts: [], address: "ул. Ленина, 1", keySets: [] };

describe("room and key-set forms", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
    api
      .on("POST /objects/o1/machine-rooms", { status: 201, body: room })
      .on("PUT /machine-rooms/r1/lifts", { status: 204 })
      .on("GET /objects/o1/machine-rooms", { status: 200, body: { records: [room] } })
      .on("GET /machine-rooms/r1", { status: 200, body: room });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("keeps the form open with the message when the label is empty, then saves the ticked lifts", async () => {
    const onSaved = vi.fn();
    const lifts = [aLift({ id: "l1", location: "Левый" }), aLift({ id: "l2", location: "Правый" })];
    render(
      <RoomForm store={new MachineRoomsStore("o1")} room={null} lifts={lifts} onSaved={onSaved} onCancel={() => {}} />,
    );

    fireEvent.click(screen.getByRole("button", { name: /Сохранить/ }));
    expect(await screen.findByText("Укажите название помещения.")).toBeTruthy();
    expect(api.sent).toHaveLength(0);

    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "МП" } });
    fireEvent.click(screen.getByLabelText("Правый"));
    fireEvent.click(screen.getByRole("button", { name: /Сохранить/ }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: "r1" })));
    expect(api.calls("PUT /machine-rooms/r1/lifts")[0].body).toEqual({ liftIds: ["l2"] });
  });

  it("appends uploaded photos in order and says why an upload failed", async () => {
    let n = 0;
    const upload = vi.fn(async () => (++n === 3 ? {} : { fileKey: `p${n}` }));
    render(
      <RoomForm
        store={new MachineRoomsStore("o1")}
        room={null}
        lifts={[]}
        onSaved={() => {}}
        onCancel={() => {}}
        upload={upload}
      />,
    );
    const input = screen.getByTestId("room-photo-input");
    fireEvent.change(input, { target: { files: [new File(["a"], "a.jpg"), new File(["b"], "b.jpg")] } });
    expect(await screen.findByText("Фото: 2")).toBeTruthy();
    fireEvent.change(input, { target: { files: [new File(["c"], "c.jpg")] } });
    expect(await screen.findByText("Не удалось загрузить фото. Повторите.")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "МП" } });
    fireEvent.click(screen.getByRole("button", { name: /Сохранить/ }));
    await waitFor(() => expect(api.calls("POST /objects/o1/machine-rooms")).toHaveLength(1));
    expect(api.calls("POST /objects/o1/machine-rooms")[0].body).toMatchObject({ photos: ["p1", "p2"] });
  });

  it("shows the key-set note and the server's refusal", async () => {
    api.on("GET /machine-rooms/r1", { status: 200, body: room });
    api.on("PATCH /key-sets/k1", {
      status: 409,
      body: { error: "conflict", message: "Комплект изменен другим пользователем" },
    });
    const store = new MachineRoomsStore("o1");
    const keySet = {
      id: "k1",
      label: "Основной",
      keysCount: 2,
      opens: ["МП"],
      storage: "",
      state: "active" as const,
      issue: null,
    };
    render(<KeySetForm store={store} keySet={keySet} onSaved={() => {}} onCancel={() => {}} />);
    expect(screen.getByText("Состояние комплекта не закрывает выдачу. Утеря не оформляется возвратом.")).toBeTruthy();
    expect((screen.getByLabelText("Что открывает") as HTMLInputElement).value).toBe("МП");
    fireEvent.click(screen.getByRole("button", { name: /Сохранить/ }));
    expect(await screen.findByText("Комплект изменен другим пользователем")).toBeTruthy();
  });
});
