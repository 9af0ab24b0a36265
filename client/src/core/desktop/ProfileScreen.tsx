// The profile page: who is signed in, in which company, and inside the desktop shell the
// program's version.
import { useCallback, useContext, useSyncExternalStore } from "react";
import { CabinetServicesContext, companyLabel } from "../cabinet";
import { AppVersionLine } from "./app_version";
import "./desktop.css";

const text = (value: unknown): string | null => (typeof value === "string" && value.trim() ? value.trim() : null);

export function ProfileScreen() {
  const services = useContext(CabinetServicesContext);
  const subscribe = useCallback((l: () => void) => services?.accounts.subscribe(l) ?? (() => undefined), [services]);
  const read = useCallback(() => services?.accounts.snapshot() ?? null, [services]);
  const snap = useSyncExternalStore(subscribe, read, read);
  const user = snap?.user ?? null;
  const company = snap?.company ? services?.companyNames()[snap.company] : null;
  return (
    <section className="desktop-profile" aria-label="Профиль">
      <h2 className="desktop-profile__name">{text(user?.name) ?? "Аккаунт"}</h2>
      {text(user?.email) ? <p className="desktop-profile__line">{text(user?.email)}</p> : null}
      {text(user?.phone) ? <p className="desktop-profile__line">{text(user?.phone)}</p> : null}
      {company ? <p className="desktop-profile__line">{companyLabel(company)}</p> : null}
      <AppVersionLine />
    </section>
  );
}
