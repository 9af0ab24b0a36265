// A legal page of the site ("/legal/terms/", "/legal/privacy/"): the document that the server
// names under that type, with links to the other documents.
import { useCallback, useEffect, useState } from "react";
import { failureText, isAbortError, NetError } from "../api";
import { formatDate } from "../format";
import { legalApi, type LegalDocument, type LegalDocumentInfo } from "./api";
import { legalBlocks } from "./model";
import "./legal.css";

export const LOAD_FAILED = "Не удалось загрузить документ.";

type View =
  | { kind: "loading" }
  | { kind: "shown"; document: LegalDocument }
  | { kind: "missing" }
  | { kind: "failed"; message: string };

export function LegalPage(props: { type: string }) {
  const [view, setView] = useState<View>({ kind: "loading" });
  const [others, setOthers] = useState<LegalDocumentInfo[]>([]);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    setView({ kind: "loading" });
    legalApi.get(props.type, controller.signal).then(
      (document) => setView({ kind: "shown", document }),
      (error: unknown) => {
        if (isAbortError(error) || controller.signal.aborted) return;
        if (error instanceof NetError && error.status === 404) setView({ kind: "missing" });
        else setView({ kind: "failed", message: failureText(error, LOAD_FAILED) });
      },
    );
    legalApi.list(controller.signal).then(setOthers, () => undefined);
    return () => controller.abort();
  }, [props.type, attempt]);

  const title = view.kind === "shown" ? view.document.title : "Документы Orvex";
  useEffect(() => {
    document.title = `${title} — Orvex`;
  }, [title]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const links = others.filter((doc) => doc.doc_type !== props.type);

  return (
    <main className="legal">
      <article className="legal-card" aria-busy={view.kind === "loading"}>
        <a className="legal-brand" href="/cabinet/">
          Orvex
        </a>
        {view.kind === "loading" ? <p className="legal-note">Загрузка документа…</p> : null}
        {view.kind === "shown" ? (
          <>
            <h1>{view.document.title}</h1>
            <p className="legal-meta">
              {`Редакция ${view.document.version}`}
              {view.document.published_at ? ` от ${formatDate(view.document.published_at)}` : ""}
            </p>
            {legalBlocks(view.document.body).map((block, i) =>
              block.kind === "heading" ? <h2 key={i}>{block.text}</h2> : <p key={i}>{block.text}</p>,
            )}
          </>
        ) : null}
        {view.kind === "missing" ? (
          <>
            <h1>Документ не найден</h1>
            <p className="legal-note">Такого документа нет. Действующие документы перечислены ниже.</p>
          </>
        ) : null}
        {view.kind === "failed" ? (
          <div role="alert" className="legal-failed">
            <p>{view.message}</p>
            <button type="button" onClick={retry}>
              Повторить
            </button>
          </div>
        ) : null}
        {links.length > 0 ? (
          <nav className="legal-links" aria-label="Другие документы">
            {links.map((doc) => (
              <a key={doc.doc_type} href={doc.url}>
                {doc.title}
              </a>
            ))}
          </nav>
        ) : null}
      </article>
    </main>
  );
}
