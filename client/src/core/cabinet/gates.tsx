// Screens that stand before the cabinet: failed support hand-over, suspended company, consent,
// and the legal documents dialog inside it (the issued password to replace: passwordScreen.tsx).
// The two dialogs draw from gateDialogs.tsx, a chunk of its own.
import { useEffect, useState } from "react";
import { Button, CenteredMessage } from "../ui";
import { lazySection } from "./lazy";
import { cabinetDialogs } from "./registry";
import { useCabinetServices } from "./services";

// The dialogs themselves (over the kit's dialog engine) are fetched when one is to show.
const dialogs = lazySection(() => import("./gateDialogs"));
/** Consent to the processing of personal data, asked before the cabinet shows. */
export const ConsentDialog = dialogs.screen((m) => m.ConsentDialog);
const LegalDocumentsModal = dialogs.part((m) => m.LegalDocumentsModal);

export function SupportFailedScreen() {
  const { loadPage } = useCabinetServices();
  return (
    <div className="cabinet-gate">
      <CenteredMessage
        role="alert"
        title="Сессия поддержки не открылась"
        text="Токен доступа уже использован или истек. Вернитесь в штаб и нажмите «Войти как компанию» еще раз — ссылка одноразовая и действует 15 минут."
        actions={
          <Button type="primary" onClick={() => loadPage("/staff/")}>
            Вернуться в штаб
          </Button>
        }
      />
    </div>
  );
}

export function SuspendedScreen() {
  const { accounts } = useCabinetServices();
  return (
    <div className="cabinet-gate">
      <CenteredMessage
        title="Доступ компании приостановлен"
        text="Обратитесь к администратору компании или в поддержку, чтобы восстановить доступ."
        actions={<Button onClick={() => void accounts.logout()}>Выйти</Button>}
      />
    </div>
  );
}

// ---- legal documents -------------------------------------------------------------------------

export interface LegalDocument {
  doc_type?: string;
  version?: string | number;
  pending_version?: string | number | null;
  pending_url?: string | null;
  pending_accepted?: boolean;
}

export const LEGAL_LATER_PREFIX = "orvex-legal-later:";
export const LEGAL_PUT_OFF_MS = 86_400_000;

export function offeredDocument(documents: unknown): LegalDocument | null {
  if (!Array.isArray(documents)) return null;
  for (const doc of documents as LegalDocument[]) {
    if (doc && typeof doc === "object" && doc.pending_url && !doc.pending_accepted) return doc;
  }
  return null;
}

export function legalLaterKey(doc: LegalDocument): string {
  const version = doc.pending_version ?? doc.version ?? "";
  return LEGAL_LATER_PREFIX + (doc.doc_type ?? "") + ":" + String(version);
}

export function isPutOff(doc: LegalDocument, now = Date.now()): boolean {
  try {
    const at = Number(localStorage.getItem(legalLaterKey(doc)));
    return Number.isFinite(at) && at > 0 && now - at < LEGAL_PUT_OFF_MS;
  } catch {
    return false;
  }
}

export function LegalDocumentsDialog(props: {
  document: LegalDocument | null;
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
}) {
  const [open, setOpen] = useState(() => !!props.document && !isPutOff(props.document));
  useEffect(() => {
    setOpen(!!props.document && !isPutOff(props.document));
  }, [props.document]);
  useEffect(() => {
    cabinetDialogs.setState({ legalShown: open });
    return () => cabinetDialogs.setState({ legalShown: false });
  }, [open]);

  if (!props.document || !open) return null;
  const doc = props.document;
  const putOff = () => {
    try {
      localStorage.setItem(legalLaterKey(doc), String(Date.now()));
    } catch {
      /* shown again on the next page */
    }
    setOpen(false);
  };
  return (
    <LegalDocumentsModal
      onLater={putOff}
      onView={() => {
        putOff();
        props.navigate("/cabinet/company/?section=services#documents");
      }}
    />
  );
}
