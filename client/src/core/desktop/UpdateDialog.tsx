// The application update dialog, drawn over the cabinet. It waits while a call is going on or the
// legal documents dialog is shown, and is off in a support session.
import { useCallback, useContext, useEffect, useState, useSyncExternalStore } from "react";
import { cabinetDialogs, CabinetServicesContext } from "../cabinet";
import type { Subscribable } from "../store";
import { useStore } from "../store";
import { Button, Modal } from "../ui";
import { pageDesktopServices } from "./bridge";
import { callActivity } from "./call_activity";
import { previewRequested } from "./preview";
import { isBusy, UpdateController, type UpdateDialogState, type UpdaterPort } from "./update_controller";
import "./desktop.css";

export { previewRequested };

export interface UpdateDialogProps {
  /** The shell's updater; by default the page's bridge (none outside the shell). */
  updater?: UpdaterPort | null;
  preview?: boolean;
  calls?: Subscribable<{ inProgress: boolean }>;
  dialogs?: Subscribable<{ legalShown: boolean }>;
}

const BODY: Record<UpdateDialogState["status"], string> = {
  idle: "После установки потребуется перезапуск.",
  available: "После установки потребуется перезапуск.",
  downloading: "Загрузка и установка обновления…",
  ready: "Обновление установлено. Сохраните работу и перезапустите приложение.",
};

export function UpdateDialog(props: UpdateDialogProps) {
  const calls = props.calls ?? callActivity;
  const dialogs = props.dialogs ?? cabinetDialogs;
  const [controller] = useState(
    () =>
      new UpdateController({
        updater: props.updater === undefined ? pageDesktopServices() : props.updater,
        preview: props.preview ?? previewRequested(window.location.search),
        callInProgress: () => calls.getState().inProgress,
      }),
  );
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);

  const s = useStore(controller.store, (state) => state);
  const inCall = useStore(calls, (c) => c.inProgress);
  const legalShown = useStore(dialogs, (d) => d.legalShown);
  if (!s.open || inCall || legalShown) return null;

  const busy = isBusy(s);
  const ready = s.status === "ready";
  return (
    <Modal
      open
      title={ready ? "Обновление готово" : "Новая версия Orvex"}
      closable={!busy}
      keyboard={!busy}
      mask={{ closable: false }}
      onCancel={() => controller.later()}
      footer={[
        <Button key="later" disabled={busy} onClick={() => controller.later()}>
          Позже
        </Button>,
        <Button
          key="main"
          type="primary"
          loading={busy}
          onClick={() => void (ready ? controller.restart() : controller.update())}
        >
          {ready ? "Перезапустить" : "Обновить приложение"}
        </Button>,
      ]}
    >
      <div className="update-dialog">
        <p>{BODY[s.status]}</p>
        {s.version ? <p className="update-dialog__version">{"Версия " + s.version}</p> : null}
        {s.status === "downloading" && s.progress !== null ? (
          <div className="update-dialog__progress">
            <span id="update-dialog-progress-label">Обновление приложения</span>
            <progress aria-labelledby="update-dialog-progress-label" max={100} value={s.progress} />
            <span className="update-dialog__percent">{s.progress}%</span>
          </div>
        ) : null}
        {s.error ? (
          <p className="update-dialog__error" role="alert">
            {s.error}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

/** The cabinet's overlay: the update dialog, except in a support session. */
export function UpdateOverlay() {
  const services = useContext(CabinetServicesContext);
  const subscribe = useCallback((l: () => void) => services?.accounts.subscribe(l) ?? (() => undefined), [services]);
  const read = useCallback(() => services?.accounts.snapshot().impersonated ?? false, [services]);
  const impersonated = useSyncExternalStore(subscribe, read, read);
  if (impersonated) return null;
  return <UpdateDialog />;
}
