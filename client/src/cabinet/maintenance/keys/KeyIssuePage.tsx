// "/cabinet/keys/view/": one issue on its own page; "/cabinet/journals/keys/view/" forwards to it,
// keeping the query and naming the journal as the way back.
import { useEffect } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { Spin } from "../../../core/ui";
import { KeyIssueView } from "./KeyIssueView";
import { returnToOf } from "./model";
import "../journals/journals.css";
import "./keys.css";

export function KeyIssuePage(props: WorkspaceContextValue) {
  const query = new URL(props.url, "http://local").searchParams;
  const id = query.get("id") ?? "";
  const objectId = query.get("objectId") ?? "";
  const date = query.get("date") ?? "";
  return (
    <section className="jr-page keys-page" aria-label="Выдача ключей">
      <KeyIssueView
        key={`${id}|${objectId}|${date}`}
        id={id}
        objectId={objectId}
        date={date}
        returnTo={returnToOf(query.get("returnTo"))}
        navigate={props.navigate}
      />
    </section>
  );
}

/** The forward's address: the same query, with `returnTo` the journal unless one is given. */
export function forwardAddress(url: string): string {
  const query = new URL(url, "http://local").searchParams;
  if (!query.get("returnTo")) query.set("returnTo", "/cabinet/journals/keys/");
  return `/cabinet/keys/view/?${query.toString()}`;
}

export function KeyIssueForward(props: WorkspaceContextValue) {
  const { url, navigate } = props;
  useEffect(() => {
    navigate(forwardAddress(url), true);
  }, [url, navigate]);
  return <Spin />;
}
