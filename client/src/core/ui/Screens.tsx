// Small shared screens: an explanation in the middle of a section, and a plain placeholder.
import type { ReactNode } from "react";

export function CenteredMessage(props: { title: string; text?: ReactNode; actions?: ReactNode; role?: string }) {
  return (
    <section className="orvex-message" role={props.role}>
      <h2 className="orvex-message__title">{props.title}</h2>
      {props.text ? <p className="orvex-message__text">{props.text}</p> : null}
      {props.actions ? <div className="orvex-message__actions">{props.actions}</div> : null}
    </section>
  );
}
