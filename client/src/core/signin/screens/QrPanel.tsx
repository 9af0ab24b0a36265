import { useEffect, useState } from "react";
import { useStore } from "../../store";
import { DeviceLinkPanel, QR_SIZE, panelTexts } from "../deviceLink";
import type { LoginFlow, LoginState } from "../loginFlow";

const WIDE_QUERY = "(min-width: 981px)";

function useWide(): boolean {
  const query = typeof window !== "undefined" && window.matchMedia ? window.matchMedia(WIDE_QUERY) : null;
  const [wide, setWide] = useState(() => (query ? query.matches : false));
  useEffect(() => {
    if (!query) return;
    const onChange = () => setWide(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [query]);
  return wide;
}

function usePageFlags(): { visible: boolean; online: boolean } {
  const read = () => ({ visible: document.visibilityState !== "hidden", online: navigator.onLine !== false });
  const [flags, setFlags] = useState(read);
  useEffect(() => {
    const update = () => setFlags(read());
    document.addEventListener("visibilitychange", update);
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return flags;
}

/** Phone confirmation by QR code, beside the form on wide windows. */
export function QrPanel(props: { flow: LoginFlow; state: LoginState; panel?: DeviceLinkPanel }) {
  const { flow, state } = props;
  const [panel] = useState(
    () => props.panel ?? new DeviceLinkPanel({ onApproved: (answer) => void flow.signInWith(answer) }),
  );
  const panelState = useStore(panel.store, (s) => s);
  const wide = useWide();
  const { visible, online } = usePageFlags();
  useEffect(() => {
    panel.update({ wide, visible, online, emailStep: state.step === "email", idle: !state.busy });
  }, [panel, wide, visible, online, state.step, state.busy]);
  useEffect(() => () => panel.dispose(), [panel]);
  if (!wide) return null;
  const texts = panelTexts(panelState.phase, state.step);
  const showCode = state.step === "email" && panelState.phase === "ready";
  return (
    <aside className="signin-qr" aria-labelledby="signin-qr-title">
      <h2 id="signin-qr-title">{texts.title}</h2>
      <p>{texts.text}</p>
      {showCode ? (
        <img src={panelState.qr} width={QR_SIZE} height={QR_SIZE} alt="QR-код для входа" data-link={panelState.link} />
      ) : state.step === "email" && panelState.phase === "loading" ? (
        <div className="signin-qr-placeholder" style={{ width: QR_SIZE, height: QR_SIZE }} aria-busy="true" />
      ) : null}
      {texts.button ? (
        <button type="button" onClick={() => (texts.action === "retry" ? panel.retry() : flow.goTo("email"))}>
          {texts.button}
        </button>
      ) : null}
    </aside>
  );
}
