// "/cabinet/company/districts" ("Районы"): the company's districts — list, add, rename, delete
// and "Заполнить из карты"; changes need "districts.manage".
import { useCallback, useEffect, useState } from "react";
import type { CabinetScreen } from "../../../core/cabinet";
import { Alert, Button, Input, useNotices } from "../../../core/ui";
import { districtsApi } from "../api";
import { useRegisterRights } from "../card/shared";
import { failureText } from "../errors";
import type { District } from "../model";

const LOAD_FAILED = "Не удалось загрузить районы.";
const SAVE_FAILED = "Не удалось сохранить район. Повторите.";
const DELETE_FAILED = "Не удалось удалить район. Повторите.";
const IMPORT_FAILED = "Не удалось заполнить районы из карты.";

export const DistrictsPage: CabinetScreen = ({ active }) => {
  const rights = useRegisterRights();
  const notices = useNotices();
  const may = rights.may("districts.manage");
  const [districts, setDistricts] = useState<District[] | null>(null);
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const [name, setName] = useState("");
  const [editing, setEditing] = useState<{ id: string; name: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      setDistricts(await districtsApi.list());
      setError("");
    } catch (failure) {
      setError(failureText(failure, LOAD_FAILED));
    }
  }, []);
  useEffect(() => void load(), [load]);
  useEffect(() => {
    if (active) document.title = "Районы — Кабинет";
  }, [active]);

  const run = async (action: () => Promise<unknown>, fixed: string, done?: string) => {
    setBusy(true);
    setError("");
    try {
      await action();
      if (done) setStatus(done);
      await load();
      return true;
    } catch (failure) {
      setError(failureText(failure, fixed));
      return false;
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="objects-ws__form" style={{ padding: 16 }}>
      <h2>Районы</h2>
      {error ? (
        <Alert type="error" message={error} action={<Button onClick={() => void load()}>Повторить</Button>} />
      ) : null}
      {status ? <Alert type="success" message={status} role="status" /> : null}
      {may ? (
        <div className="objects-ws__list-actions">
          <Input
            aria-label="Новый район"
            placeholder="Название района"
            value={name}
            style={{ maxWidth: 320 }}
            onChange={(e) => setName(e.target.value)}
            onPressEnter={() =>
              name.trim() &&
              void run(() => districtsApi.create(name.trim()), SAVE_FAILED).then((ok) => ok && setName(""))
            }
          />
          <Button
            type="primary"
            disabled={!name.trim() || busy}
            onClick={() =>
              void run(() => districtsApi.create(name.trim()), SAVE_FAILED).then((ok) => ok && setName(""))
            }
          >
            Добавить
          </Button>
          <Button
            disabled={busy}
            onClick={() =>
              void run(async () => {
                const answer = (await districtsApi.importFromMap()) as { imported?: number; updated?: number } | null;
                setStatus(`Добавлено районов: ${answer?.imported ?? 0}, обновлено: ${answer?.updated ?? 0}`);
              }, IMPORT_FAILED)
            }
          >
            Заполнить из карты
          </Button>
        </div>
      ) : null}
      {districts && districts.length === 0 ? <p>Районов нет</p> : null}
      <ul className="objects-ws__rows" aria-label="Районы">
        {(districts ?? []).map((d) => (
          <li key={d.id} className="objects-ws__row">
            {editing?.id === d.id ? (
              <>
                <Input
                  aria-label="Название района"
                  value={editing.name}
                  autoFocus
                  onChange={(e) => setEditing({ id: d.id, name: e.target.value })}
                />
                <Button
                  type="primary"
                  disabled={!editing.name.trim() || busy}
                  onClick={() =>
                    void run(() => districtsApi.update(d.id, editing.name.trim()), SAVE_FAILED).then(
                      (ok) => ok && setEditing(null),
                    )
                  }
                >
                  Сохранить
                </Button>
                <Button onClick={() => setEditing(null)}>Отмена</Button>
              </>
            ) : (
              <>
                <span className="objects-ws__row-text">{d.name}</span>
                {may ? (
                  <>
                    <Button size="small" onClick={() => setEditing({ id: d.id, name: d.name })}>
                      Переименовать
                    </Button>
                    <Button
                      size="small"
                      danger
                      onClick={() =>
                        notices.modal.confirm({
                          title: "Удалить район?",
                          content: `«${d.name}» будет удален из справочника; у объектов район станет пустым.`,
                          okText: "Удалить",
                          cancelText: "Отмена",
                          okButtonProps: { danger: true },
                          onOk: () => void run(() => districtsApi.remove(d.id), DELETE_FAILED),
                        })
                      }
                    >
                      Удалить
                    </Button>
                  </>
                ) : null}
              </>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
};
