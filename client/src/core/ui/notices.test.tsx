import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useNotices } from "./notices";
import { UiProvider } from "./UiProvider";

function Asker() {
  const notices = useNotices();
  const [asked, setAsked] = useState<{ update(config: { title: string }): void } | null>(null);
  return (
    <>
      <button onClick={() => setAsked(notices.modal.confirm({ title: "Удалить заявку?", okText: "Удалить" }))}>
        спросить
      </button>
      <button onClick={() => asked?.update({ title: "Удалить две заявки?" })}>уточнить</button>
      <button onClick={() => void notices.message.success("Номер скопирован")}>скопировать</button>
    </>
  );
}

afterEach(cleanup);

describe("notices", () => {
  it("a confirmation asked for before the kit's holders have arrived shows once they do, and its answer reaches it", async () => {
    render(
      <UiProvider>
        <Asker />
      </UiProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "спросить" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getAllByText("Удалить заявку?").length).toBeGreaterThan(0);
    expect(within(dialog).getByRole("button", { name: "Удалить" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "уточнить" }));
    expect((await within(dialog).findAllByText("Удалить две заявки?")).length).toBeGreaterThan(0);

    fireEvent.click(screen.getByRole("button", { name: "скопировать" }));
    expect(await screen.findByText("Номер скопирован")).toBeTruthy();
  });
});
