// The cabinet root: decides whether the cabinet may show at all, then draws banners, the sidebar
// with the workspace, and the company-wide dialogs.
import { useEffect, useRef, useState } from "react";
import { useStore } from "../store";
import { Button } from "../ui";
import { useCabinetServices, useAccountSnapshot } from "./services";
import {
  ConsentDialog,
  LegalDocumentsDialog,
  offeredDocument,
  SupportFailedScreen,
  SuspendedScreen,
  type LegalDocument,
} from "./gates";
import { lazySection } from "./lazy";
import { cabinetOverlays, windowTitleOf } from "./registry";
import { Sidebar, useSidebarCollapse } from "./Sidebar";
import { ScreenBoundary, TabStrip, useLinkInterception, useWorkspaceController, WorkspacePanels } from "./Workspace";
import { pageTitle, visibleSections } from "./navigation";

type Handoff = "none" | "pending" | "failed";

export function loginRedirectTarget(location: Pick<Location, "pathname" | "search">): string {
  if (location.pathname === "/login/" || location.pathname === "/login") return "/login/";
  return "/login/?next=" + encodeURIComponent(location.pathname + location.search);
}

function Banners() {
  const { accounts } = useCabinetServices();
  const snap = useAccountSnapshot();
  return (
    <>
      {snap.impersonated ? (
        <div className="cabinet-banner cabinet-banner--support" role="status">
          <span>
            Режим поддержки: вы смотрите кабинет клиента как оператор платформы — только чтение, сессия 15 минут.
          </span>
          <Button size="small" onClick={() => void accounts.exitImpersonation()}>
            Выйти из режима
          </Button>
        </div>
      ) : null}
      {snap.scope === "read_only" ? (
        <div className="cabinet-banner cabinet-banner--readonly" role="status">
          Доступ ограничен — доступны просмотр и выгрузка.
        </div>
      ) : null}
    </>
  );
}

const PasswordReplaceScreen = lazySection(() => import("./passwordScreen")).screen((m) => m.PasswordReplaceScreen);

const CONDENSE_AT = 56;
const EXPAND_BELOW = 12;
const EMPTY: string[] = [];

function CabinetFrame(props: { legalDocument: LegalDocument | null }) {
  const { capabilities } = useCabinetServices();
  const controller = useWorkspaceController();
  useLinkInterception(controller.navigate);
  const [collapsed, toggle] = useSidebarCollapse();
  const [condensed, setCondensed] = useState(false);
  const perms = useStore(capabilities, (s) => (s.ready ? s.perms : EMPTY));
  const modules = useStore(capabilities, (s) => (s.ready ? s.modules : EMPTY));
  const active = controller.state.tabs.find((t) => t.id === controller.state.activeId) ?? controller.state.tabs[0];
  const title = pageTitle(
    active.url,
    visibleSections(perms, modules).flatMap((s) => s.items),
  );

  useEffect(() => {
    const scroller = controller.scrollerRef.current;
    if (!scroller) return;
    const onScroll = () => {
      const y = scroller.scrollTop;
      setCondensed((c) => (c ? y >= EXPAND_BELOW : y > CONDENSE_AT));
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    return () => scroller.removeEventListener("scroll", onScroll);
  }, [controller.scrollerRef]);

  useEffect(() => {
    document.title = windowTitleOf(active.url) ?? (title === "Кабинет" ? "Orvex" : `${title} — Orvex`);
  }, [title, active.url]);

  return (
    <div className={"cabinet" + (collapsed ? " cabinet--collapsed" : "")}>
      <Banners />
      <div className="cabinet-body">
        <Sidebar activeUrl={active.url} collapsed={collapsed} onToggle={toggle} navigate={controller.navigate} />
        <main className="cabinet-main">
          <header className={"cabinet-header" + (condensed ? " cabinet-header--condensed" : "")}>
            <h1 className="cabinet-header__title">{title}</h1>
            <TabStrip controller={controller} />
          </header>
          <WorkspacePanels controller={controller} />
        </main>
      </div>
      <LegalDocumentsDialog document={props.legalDocument} navigate={controller.navigate} />
      {cabinetOverlays().map((Overlay, i) => (
        <Overlay key={i} />
      ))}
    </div>
  );
}

export function CabinetRoot() {
  const services = useCabinetServices();
  const { accounts, api, capabilities, loadPage } = services;
  const snap = useAccountSnapshot();
  const [handoff, setHandoff] = useState<Handoff>("none");
  const [mounted, setMounted] = useState(false);
  const [consentNeeded, setConsentNeeded] = useState(false);
  const [legalDocument, setLegalDocument] = useState<LegalDocument | null>(null);
  const handoffStarted = useRef(false);

  const signedIn = !!snap.accessToken && !!snap.user;
  const suspended = snap.scope === "support";
  const userId = snap.user ? String(snap.user.id) : null;

  // Once: the support hand-over of the address.
  useEffect(() => {
    setMounted(true);
    if (handoffStarted.current) return;
    handoffStarted.current = true;
    const taken = services.takeSupportHandoff();
    if (!taken.requested) return;
    if (!taken.token) {
      setHandoff("failed");
      return;
    }
    setHandoff("pending");
    accounts.enterImpersonation(taken.token).then(
      (ok) => setHandoff(ok ? "none" : "failed"),
      () => setHandoff("failed"),
    );
  }, [accounts, services]);

  // The user and the rights, again whenever the company changes.
  useEffect(() => {
    if (handoff === "pending" || !signedIn || suspended) return;
    api.get("/users/me").then(
      (user) => {
        if (user && typeof user === "object" && "id" in user) accounts.setUser(user as never);
      },
      () => undefined,
    );
    void capabilities.load();
    capabilities.wire();
    services.startRealtime();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handoff, signedIn, suspended, snap.company, userId]);

  // Consent and the legal documents; neither is asked in a support session or a suspended company.
  useEffect(() => {
    if (handoff === "pending" || !signedIn || suspended || snap.impersonated) {
      setConsentNeeded(false);
      setLegalDocument(null);
      return;
    }
    let alive = true;
    api.get<{ needs_pdn?: unknown; documents?: unknown }>("/company/consent").then(
      (answer) => {
        if (!alive) return;
        setConsentNeeded(answer?.needs_pdn === true);
        setLegalDocument(offeredDocument(answer?.documents));
      },
      () => {
        if (alive) setConsentNeeded(false);
      },
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handoff, signedIn, suspended, snap.impersonated, snap.company, userId]);

  const addRequested = mounted && new URLSearchParams(window.location.search).get("add") === "1";
  const mustSignIn = mounted && handoff === "none" && (!signedIn || addRequested);
  useEffect(() => {
    if (mustSignIn) loadPage(loginRedirectTarget(window.location), true);
  }, [mustSignIn, loadPage]);

  if (!mounted || handoff === "pending") return null;
  if (handoff === "failed") return <SupportFailedScreen />;
  if (mustSignIn) return null;
  if (suspended) return <SuspendedScreen />;
  if (consentNeeded)
    return (
      <ScreenBoundary>
        <ConsentDialog onAccepted={() => setConsentNeeded(false)} />
      </ScreenBoundary>
    );
  if (snap.user?.passwordChangeRequired && !snap.impersonated)
    return (
      <ScreenBoundary>
        <PasswordReplaceScreen />
      </ScreenBoundary>
    );

  // The workspace is rebuilt whenever who is looking, in which company and how, changes.
  const identity = [userId, snap.company, snap.impersonated ? "support" : "own", snap.scope ?? "full"].join("|");
  return <CabinetFrame key={identity} legalDocument={legalDocument} />;
}
