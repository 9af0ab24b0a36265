import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, NetError } from "../../../core/api";
import { UiProvider } from "../../../core/ui";
import { liftFactsOf, visitRow, type Visit, type VisitWork } from "../model";
import { CloseVisitDialog } from "./CloseVisitDialog";
import { NEED_RESULTS, NOTHING_CLOSED, OUTCOME_UNKNOWN, PHOTOS_FAILED } from "./close";

const work = (assetId: string, location: string, done = false, produces: VisitWork["produces"] = "maintenance") => ({
  assetId,
  period: "2025-06",
  produces,
  planName: produces === "maintenance" ? "ТО-1" : "Осмотр",
  planSlug: produces === "maintenance" ? "to-1" : "inspection",
  done,
  shifted: false,
  liftLocation: location,
  liftNumber: `F-${assetId}`,
});

// l3 is done already; l2 and l1 are open (listed out of order on purpose).
const visit: Visit = {
  date: "2025-06-12",
  objectId: "o1",
  mechanicId: "7",
  mechanicName: "Петров",
  objectTitle: "Мира, 1",
  works: [
    work("l3", "Подъезд 3", true),
    work("l2", "Подъезд 2, правый"),
    work("l2", "Подъезд 2, правый", false, "inspection"),
    work("l1", "Подъезд 1, левый"),
  ],
};
const row = visitRow(visit, new Map(), liftFactsOf([visit]));

let keys = 0;
function renderDialog(api: { completeVisit: ReturnType<typeof vi.fn>; uploadPhoto?: ReturnType<typeof vi.fn> }) {
  const onClosed = vi.fn();
  const utils = render(
    <UiProvider>
      <CloseVisitDialog
        row={row}
        open
        today="2025-06-12"
        api={{ uploadPhoto: vi.fn(async () => "f-1"), ...api } as never}
        newKey={() => `key-${++keys}`}
        onCancel={() => undefined}
        onClosed={onClosed}
      />
    </UiProvider>,
  );
  return { onClosed, ...utils };
}

// The kit's button ignores presses while its loading state lasts, which ends an effect later.
const press = async () => {
  const button = screen.getByRole("button", { name: /Выполнено · \d/ });
  await waitFor(() => expect(button.className).not.toContain("ant-btn-loading"));
  fireEvent.click(button);
};
const choose = (lift: string, option: string) =>
  fireEvent.click(
    screen.getByRole("group", { name: `Результат осмотра: ${lift}` }).querySelector(`input[value="${option}"]`)!,
  );
const allClear = () => {
  choose("левый · №F-l1", "clear");
  choose("правый · №F-l2", "clear");
};

describe("closing a visit", () => {
  beforeEach(() => {
    keys = 0;
  });
  afterEach(cleanup);

  it("shows done lifts locked, cleans the labels and counts the checked lifts", () => {
    renderDialog({ completeVisit: vi.fn() });
    const done = screen.getByRole("checkbox", { name: /Подъезд 3 · №F-l3/ });
    expect((done as HTMLInputElement).checked).toBe(true);
    expect((done as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText(/ТО-1 · сделан/)).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "левый · №F-l1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Выполнено · 3 лифта" })).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "левый · №F-l1" }));
    expect(screen.getByRole("button", { name: "Выполнено · 2 лифта" })).toBeTruthy();
    expect(screen.queryByRole("group", { name: "Результат осмотра: левый · №F-l1" })).toBeNull();
  });

  it("refuses a missing result or a defect without text and sends nothing", async () => {
    const completeVisit = vi.fn();
    renderDialog({ completeVisit });
    choose("левый · №F-l1", "clear");
    await press();
    expect(await screen.findByText(NEED_RESULTS)).toBeTruthy();
    choose("правый · №F-l2", "defects");
    await press();
    expect(await screen.findByText(NEED_RESULTS)).toBeTruthy();
    expect(completeVisit).not.toHaveBeenCalled();
  });

  it("repeats a lost attempt with the same body and key, and refuses a changed lift set", async () => {
    const completeVisit = vi
      .fn()
      .mockRejectedValueOnce(new NetError(0, "Нет связи"))
      .mockResolvedValueOnce({ skipped: [] });
    const { onClosed } = renderDialog({ completeVisit });
    allClear();
    choose("правый · №F-l2", "defects");
    fireEvent.change(screen.getByLabelText("Неисправности: правый · №F-l2"), { target: { value: " Скрип двери " } });
    fireEvent.change(screen.getByLabelText("Что сделано"), { target: { value: "  Смазка  " } });
    await press();
    expect(await screen.findByText("Не удалось закрыть выезд. Повторите.")).toBeTruthy();
    expect(completeVisit.mock.calls[0]).toEqual([
      {
        objectId: "o1",
        period: "2025-06",
        date: "2025-06-12",
        lifts: [
          { assetId: "l1", inspection: { hasDefects: false, result: "Замечаний нет" } },
          { assetId: "l2", inspection: { hasDefects: true, result: "Скрип двери" } },
          { assetId: "l3", inspection: { hasDefects: false, result: "Замечаний нет" } },
        ],
        report: "Смазка",
      },
      "key-1",
    ]);

    // Unchecking a lift while the outcome is unknown is refused without a request.
    fireEvent.click(screen.getByRole("checkbox", { name: "левый · №F-l1" }));
    await press();
    expect(await screen.findByText(OUTCOME_UNKNOWN)).toBeTruthy();
    expect(completeVisit).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("checkbox", { name: "левый · №F-l1" }));
    choose("левый · №F-l1", "clear");
    await press();
    await waitFor(() => expect(onClosed).toHaveBeenCalledWith("Выезд закрыт: 3 лифта"));
    expect(completeVisit.mock.calls[1]).toEqual(completeVisit.mock.calls[0]);
  });

  it("takes a new key after a refusal that wrote nothing, and keeps the dialog when every lift was skipped", async () => {
    const completeVisit = vi
      .fn()
      .mockRejectedValueOnce(new ApiError(422, "Проверьте введенные данные", "invalid idempotency key reuse"))
      .mockResolvedValueOnce({ skipped: ["l1", "l2", "l3"] })
      .mockResolvedValueOnce({ skipped: ["l2"] });
    const { onClosed } = renderDialog({ completeVisit });
    allClear();
    await press();
    expect(await screen.findByText("Проверьте введенные данные")).toBeTruthy();
    await press();
    expect(await screen.findByText(NOTHING_CLOSED)).toBeTruthy();
    expect(onClosed).not.toHaveBeenCalled();
    await press();
    await waitFor(() => expect(onClosed).toHaveBeenCalledWith("Выезд закрыт: 2 лифта. 1 лифт без работ в этом месяце"));
    expect(completeVisit.mock.calls.map((c) => c[1])).toEqual(["key-1", "key-2", "key-3"]);
  });

  it("uploads photos side by side, blocks on a failed one and releases the previews", async () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:${Math.random()}`);
    const pending: ((v: string) => void)[] = [];
    const failing: ((e: Error) => void)[] = [];
    const uploadPhoto = vi.fn(
      (file: File) =>
        new Promise<string>((resolve, reject) => {
          if (file.name === "bad.jpg") failing.push(reject);
          else pending.push(resolve);
        }),
    );
    const completeVisit = vi.fn(async () => ({ skipped: [] }));
    const { unmount } = renderDialog({ completeVisit, uploadPhoto });
    allClear();
    const files = [
      new File(["a"], "a.jpg", { type: "image/jpeg" }),
      new File(["b"], "bad.jpg", { type: "image/jpeg" }),
    ];
    fireEvent.change(screen.getByLabelText("Добавить фото", { selector: "input" }), { target: { files } });
    expect(uploadPhoto).toHaveBeenCalledTimes(2);
    expect((screen.getByRole("button", { name: /Выполнено · \d/ }) as HTMLButtonElement).disabled).toBe(true);
    pending[0]("f-ok");
    failing[0](new Error("Не удалось загрузить фото"));
    await screen.findByText("Не загрузилось");
    await press();
    expect(await screen.findByText(PHOTOS_FAILED)).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Убрать фото" })[1]);
    await press();
    await waitFor(() => expect(completeVisit).toHaveBeenCalled());
    expect((completeVisit.mock.calls[0] as unknown[])[0]).toMatchObject({ reportMediaUrls: ["f-ok"], report: null });
    unmount();
    expect(revoke).toHaveBeenCalledTimes(2);
    vi.restoreAllMocks();
  });
});
