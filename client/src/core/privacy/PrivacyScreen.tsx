// "Приватность": the outside identities linked to the account. Yandex ID is linked through the
// provider's round trip (it comes back to this page, which finishes it with the person's own
// session) and unlinked here; a MAX link, made in the messenger, can be removed here too.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, isAbortError } from "../api";
import type { WorkspaceContextValue } from "../cabinet";
import { formatDate } from "../format";
import { finishYandexLink, startYandexLink } from "../signin/yandexLink";
import { Alert, Button, Modal } from "../ui";
import { identitiesApi, type IdentityProvider, type LinkedIdentity } from "./api";
import "./privacy.css";

export const LIST_FAILED = "Не удалось загрузить связанные аккаунты.";
export const LINK_FAILED = "Не удалось связать Яндекс ID.";
export const LINKED = "Яндекс ID связан с аккаунтом. Теперь через него можно входить в кабинет.";
export const UNLINK_FAILED = "Не удалось отвязать аккаунт.";

const PROVIDERS: Record<IdentityProvider, { name: string; hint: string }> = {
  yandex: { name: "Яндекс ID", hint: "Вход в кабинет через Яндекс ID." },
  max: { name: "MAX", hint: "Вход по ссылке из мессенджера MAX. Связь создается в приложении MAX." },
};

type Outcome = { kind: "success" | "error"; text: string } | null;

export function PrivacyScreen(props: WorkspaceContextValue) {
  const { navigate } = props;
  const [identities, setIdentities] = useState<LinkedIdentity[] | null>(null);
  const [loadError, setLoadError] = useState("");
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState(false);
  const [unlinking, setUnlinking] = useState<IdentityProvider | null>(null);
  const generation = useRef(0);
  const returned = useRef(false);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setLoadError("");
    try {
      const list = await identitiesApi.list();
      if (mine === generation.current) setIdentities(list);
    } catch (error) {
      if (mine === generation.current && !isAbortError(error)) setLoadError(failureText(error, LIST_FAILED));
    }
  }, []);

  // A return from the provider is finished once, then the address loses its code and state.
  useEffect(() => {
    if (returned.current) return;
    returned.current = true;
    const opened = new URL(props.url, window.location.origin);
    setBusy(true);
    finishYandexLink({
      location: () => ({ pathname: opened.pathname, search: opened.search, origin: window.location.origin }),
      replaceAddress: (address) => navigate(address, true),
    })
      .then(
        (result) => {
          if (result === "linked") setOutcome({ kind: "success", text: LINKED });
        },
        (error: unknown) => {
          if (!isAbortError(error)) setOutcome({ kind: "error", text: failureText(error, LINK_FAILED) });
        },
      )
      .finally(() => {
        setBusy(false);
        void load();
      });
  }, [props.url, navigate, load]);

  const link = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      await startYandexLink();
      // The page is leaving for the provider.
    } catch (error) {
      setBusy(false);
      if (!isAbortError(error)) setOutcome({ kind: "error", text: failureText(error, LINK_FAILED) });
    }
  };

  const unlink = async (provider: IdentityProvider) => {
    setBusy(true);
    setOutcome(null);
    try {
      await identitiesApi.unlink(provider);
      setUnlinking(null);
      setOutcome({ kind: "success", text: `${PROVIDERS[provider].name} отвязан от аккаунта.` });
      await load();
    } catch (error) {
      setUnlinking(null);
      if (!isAbortError(error)) setOutcome({ kind: "error", text: failureText(error, UNLINK_FAILED) });
    } finally {
      setBusy(false);
    }
  };

  const linkedAt = (provider: IdentityProvider) => identities?.find((i) => i.provider === provider)?.linked_at;
  const shown: IdentityProvider[] = linkedAt("max") ? ["yandex", "max"] : ["yandex"];

  return (
    <section className="privacy" aria-labelledby="privacy-identities">
      <h2 id="privacy-identities">Вход через другие сервисы</h2>
      <p className="privacy__line">
        Связанный аккаунт позволяет входить в кабинет без пароля. Связь можно убрать в любой момент.
      </p>
      {outcome ? (
        <Alert
          type={outcome.kind}
          showIcon
          closable
          onClose={() => setOutcome(null)}
          message={outcome.text}
          role={outcome.kind === "error" ? "alert" : "status"}
        />
      ) : null}
      {loadError ? (
        <Alert
          type="error"
          showIcon
          role="alert"
          message={loadError}
          action={<Button onClick={() => void load()}>Повторить</Button>}
        />
      ) : null}
      {identities === null && !loadError ? <p className="privacy__line">Загрузка…</p> : null}
      {identities !== null ? (
        <ul className="privacy__list" aria-label="Связанные аккаунты">
          {shown.map((provider) => {
            const since = linkedAt(provider);
            return (
              <li key={provider} className="privacy__item">
                <div>
                  <div className="privacy__name">{PROVIDERS[provider].name}</div>
                  <div className="privacy__state">
                    {since ? `Связан${formatDate(since) ? ` с ${formatDate(since)}` : ""}` : "Не связан"}
                  </div>
                  <div className="privacy__hint">{PROVIDERS[provider].hint}</div>
                </div>
                {since ? (
                  <Button disabled={busy} onClick={() => setUnlinking(provider)}>
                    Отвязать
                  </Button>
                ) : (
                  <Button type="primary" loading={busy} onClick={() => void link()}>
                    Связать
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
      <Modal
        open={unlinking !== null}
        title={unlinking ? `Отвязать ${PROVIDERS[unlinking].name}?` : ""}
        okText="Отвязать"
        cancelText="Отмена"
        okButtonProps={{ danger: true, loading: busy }}
        onOk={() => unlinking && void unlink(unlinking)}
        onCancel={() => setUnlinking(null)}
      >
        <p>Входить через этот сервис станет нельзя, пока вы не свяжете его снова.</p>
      </Modal>
    </section>
  );
}
