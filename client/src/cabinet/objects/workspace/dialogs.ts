// The workspace's confirmations over the kit's modal: unsaved input, duplicates.
import type { ConfirmLiftDuplicates } from "../duplicates";

type Modal = {
  confirm: (config: {
    title: string;
    content: string;
    okText: string;
    cancelText: string;
    okButtonProps?: { danger?: boolean };
    onOk?: () => unknown;
    onCancel?: () => unknown;
  }) => unknown;
};

export const DISCARD_TITLE = "Продолжить без сохранения?";
export const DISCARD_TEXT = "Несохраненные изменения объекта или лифта будут отменены.";

/** True when the user chose to drop the unsaved input. */
export function askDiscard(modal: Modal): Promise<boolean> {
  return new Promise((resolve) => {
    modal.confirm({
      title: DISCARD_TITLE,
      content: DISCARD_TEXT,
      okText: "Отменить изменения",
      cancelText: "Продолжить редактирование",
      okButtonProps: { danger: true },
      onOk: () => resolve(true),
      onCancel: () => resolve(false),
    });
  });
}

export function duplicateConfirm(modal: Modal): ConfirmLiftDuplicates {
  return (dialog) =>
    new Promise<boolean>((resolve) => {
      modal.confirm({
        title: dialog.title,
        content: dialog.message,
        okText: dialog.confirmText,
        cancelText: "Отмена",
        onOk: () => resolve(true),
        onCancel: () => resolve(false),
      });
    });
}
