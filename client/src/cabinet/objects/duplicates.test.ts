import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core/api";
import {
  addLiftsConfirmed,
  addLiftsSkippingDuplicates,
  createObjectConfirmed,
  liftDuplicateDialog,
  type LiftDuplicate,
} from "./duplicates";
import { toLiftInput } from "./model";
import { installFakeApi, type FakeApi } from "../../core/testing/fake_http";
import { aLift, anObject } from "./testing/records";

const inputs = [toLiftInput({ factoryNumber: "111" }), toLiftInput({ factoryNumber: "222" })];

describe("lift duplicate dialog", () => {
  it("names one lift in the singular", () => {
    expect(liftDuplicateDialog([{ index: 0, number: "111", existingObjectTitle: "Ленина, 1" }])).toEqual({
      title: "Такой лифт уже есть",
      message: "Лифт с номером 111 уже есть в «Ленина, 1». Все равно создать?",
      confirmText: "Добавить повторно",
    });
  });

  it("shows three sentences, then the rest as a count", () => {
    const four: LiftDuplicate[] = [
      { index: 0, number: "1", existingObjectTitle: "Дом А" },
      { index: 1, number: "2" },
      { index: 2, number: "3", existingObjectTitle: null },
      { index: 3, number: "4", existingObjectTitle: "Дом Б" },
    ];
    const dialog = liftDuplicateDialog(four);
    expect(dialog.title).toBe("Такие лифты уже есть");
    expect(dialog.message).toBe(
      "Лифт с номером 1 уже есть в «Дом А». Номер 2 повторяется в этом списке. " +
        "Номер 3 повторяется в этом списке. И еще 1. Все равно создать?",
    );
  });
});

describe("creating with duplicate confirmation", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const refusal = (duplicates: unknown[]) => ({
    status: 409,
    body: { error: "duplicate_lift", message: "Номера повторяются", duplicates },
  });

  it("sends the same lifts again with allowDuplicate once the user confirms", async () => {
    api.on("POST /objects/o1/lifts", refusal([{ index: 1, number: "222", existingObjectTitle: "Ленина, 1" }]), {
      status: 201,
      body: [aLift({ id: "a" }), aLift({ id: "b" })],
    });
    const confirm = vi.fn(async () => true);
    const created = await addLiftsConfirmed("o1", inputs, confirm);
    expect(created?.map((lift) => lift.id)).toEqual(["a", "b"]);
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: "Такой лифт уже есть" }), [
      { index: 1, number: "222", existingObjectTitle: "Ленина, 1" },
    ]);
    const [first, second] = api.calls("POST /objects/o1/lifts");
    expect(first.body).toEqual({ lifts: inputs });
    expect(second.body).toEqual({ lifts: inputs, allowDuplicate: true });
  });

  it("sends nothing more when the user declines", async () => {
    api.on("POST /objects/o1/lifts", refusal([{ index: 0, number: "111" }]));
    expect(await addLiftsConfirmed("o1", inputs, async () => false)).toBeNull();
    expect(api.calls("POST /objects/o1/lifts")).toHaveLength(1);
  });

  it("treats a refusal with an empty duplicates list as an ordinary error", async () => {
    api.on("POST /objects/o1/lifts", refusal([]));
    const confirm = vi.fn(async () => true);
    const failure = await addLiftsConfirmed("o1", inputs, confirm).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).message).toBe("Номера повторяются");
    expect(confirm).not.toHaveBeenCalled();
  });

  it("drops the named lifts on import and starts their sentences in lower case", async () => {
    api.on("POST /objects/o1/lifts", refusal([{ index: 0, number: "111", existingObjectTitle: "Дом" }]), {
      status: 201,
      body: [aLift({ id: "b" })],
    });
    const result = await addLiftsSkippingDuplicates("o1", inputs);
    expect(result.skipped).toEqual([{ index: 0, reason: "лифт с номером 111 уже есть в «Дом»" }]);
    expect(api.calls("POST /objects/o1/lifts")[1].body).toEqual({ lifts: [inputs[1]] });
  });

  it("creates a house again on confirmation, or hands back the existing one to open", async () => {
    const existing = { id: "o7", title: "Ленина, 1", address: "ул. Ленина, 1" };
    const house = { status: 409, body: { error: "duplicate_house", existing } };
    api.on("POST /objects", house, { status: 201, body: anObject({ id: "o8" }) });
    const created = await createObjectConfirmed({ title: "Дом", address: null, houseGuid: "g" }, async (dialog) => {
      expect(dialog).toEqual({
        title: "Такой дом уже есть",
        message: "Такой дом уже есть: «Ленина, 1». Все равно создать?",
        confirmText: "Создать",
      });
      return "create";
    });
    expect(created).toEqual({ kind: "created", object: expect.objectContaining({ id: "o8" }) });
    const calls = api.calls("POST /objects");
    expect(calls[0].body).toEqual({ title: "Дом", address: null, houseGuid: "g" });
    expect(calls[1].body).toEqual({ title: "Дом", address: null, houseGuid: "g", allowDuplicate: true });

    api.on("POST /objects", house);
    expect(await createObjectConfirmed({ title: "Дом", address: null }, async () => "open")).toEqual({
      kind: "open",
      existing,
    });
  });
});
