// "Новый объект": the name and the address with suggestions; creating follows the register's
// rules (geodata of a picked house, the duplicate house question).
import { useState } from "react";
import { Alert, Input, Modal, useNotices } from "../../../core/ui";
import type { AddressSuggestion } from "../api";
import { createObjectConfirmed, type HouseDuplicate, type HouseChoice } from "../duplicates";
import { OBJECT_FAILURES, failureText } from "../errors";
import type { ServiceObject } from "../model";
import { buildCreateBody, type PickedSuggestion } from "../objectForm";
import { AddressField } from "./AddressField";

export interface NewObjectDraft {
  title: string;
  address: string;
  picked: PickedSuggestion | null;
}
export const EMPTY_NEW_OBJECT: NewObjectDraft = { title: "", address: "", picked: null };

export function newObjectHasInput(d: NewObjectDraft): boolean {
  return d.title.trim() !== "" || d.address.trim() !== "";
}

export interface NewObjectDialogProps {
  open: boolean;
  draft: NewObjectDraft;
  onDraft: (d: NewObjectDraft) => void;
  onClose: () => void;
  onCreated: (object: ServiceObject) => void;
  onOpenExisting: (existing: HouseDuplicate) => void;
}

export function NewObjectDialog(props: NewObjectDialogProps) {
  const { draft: d, onDraft } = props;
  const notices = useNotices();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const askHouse = (dialog: { title: string; message: string; confirmText: string }) =>
    new Promise<HouseChoice>((resolve) => {
      const handle = notices.modal.confirm({
        title: dialog.title,
        content: dialog.message,
        okText: dialog.confirmText,
        cancelText: "Открыть",
        closable: true,
        onOk: () => resolve("create"),
        onCancel: (close?: unknown) => {
          void close;
          resolve("open");
        },
        afterClose: () => resolve("cancel"),
      } as Parameters<typeof notices.modal.confirm>[0]);
      void handle;
    });

  const create = async () => {
    setBusy(true);
    setError("");
    try {
      const result = await createObjectConfirmed(buildCreateBody(d.title, d.address, d.picked), askHouse);
      if (result.kind === "created") props.onCreated(result.object);
      else if (result.kind === "open") props.onOpenExisting(result.existing);
    } catch (failure) {
      setError(failureText(failure, OBJECT_FAILURES.createObject));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={props.open}
      title="Новый объект"
      okText="Создать"
      cancelText="Отмена"
      confirmLoading={busy}
      okButtonProps={{ disabled: !d.title.trim() }}
      onOk={() => void create()}
      onCancel={props.onClose}
    >
      <div className="objects-ws__form">
        <label className="objects-ws__field">
          <span>Название</span>
          <Input autoFocus value={d.title} onChange={(e) => onDraft({ ...d, title: e.target.value })} />
        </label>
        <div className="objects-ws__field">
          <label htmlFor="objects-ws-new-address">Адрес</label>
          <AddressField
            id="objects-ws-new-address"
            value={d.address}
            lastPicked={d.picked?.value ?? null}
            onChange={(text) => onDraft({ ...d, address: text })}
            onPick={(s: AddressSuggestion) =>
              onDraft({
                ...d,
                address: s.value,
                picked: { value: s.value, houseGuid: s.houseGuid ?? null, lat: s.lat, lon: s.lon, qcGeo: s.qcGeo },
              })
            }
          />
        </div>
        <p className="objects-ws__note">Фото, координаты и лифты — после создания, в карточке объекта.</p>
        {error ? <Alert type="error" message={error} showIcon /> : null}
      </div>
    </Modal>
  );
}
