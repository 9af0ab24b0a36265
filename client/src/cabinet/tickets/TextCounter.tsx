// The "n / limit" counter under a ticket's text field, shown once the text nears the limit.
import { TICKET_TEXT_COUNTER_FROM, TICKET_TEXT_MAX, textLength } from "./model";

export function TextCounter({ text }: { text: string }) {
  const n = textLength(text);
  if (n < TICKET_TEXT_COUNTER_FROM) return null;
  const over = n > TICKET_TEXT_MAX;
  return (
    <span className={"ticket-text-counter" + (over ? " ticket-text-counter--over" : "")} aria-live="polite">
      {n} / {TICKET_TEXT_MAX}
    </span>
  );
}
