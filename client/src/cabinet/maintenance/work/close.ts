// Closing a visit in one step: the dialog's checks in order, the body it sends, and the memory of
// an attempt whose outcome is unknown (its body and key), so that a retry repeats the same request
// and a changed one is refused until the list is reloaded.
import { NetError, failureText } from "../../../core/api";
import { countLabel } from "../../../core/format";
import { LIFT_FORMS, plural, type VisitRow } from "../model";
import { cleanLiftLabel } from "./model";

export type ResultKind = "clear" | "defects";

export interface LiftResult {
  kind: ResultKind | null;
  text: string;
}

export interface ClosingPhoto {
  id: string;
  /** The stored reference once uploaded. */
  ref: string | null;
  state: "busy" | "done" | "failed";
}

export interface VisitCompletionBody {
  objectId: string;
  period: string;
  date: string;
  lifts: { assetId: string; inspection: { hasDefects: boolean; result: string } }[];
  report: string | null;
  reportMediaUrls?: string[];
}

export const NEED_RESULTS = "Укажите результат осмотра каждого выбранного лифта. Для неисправностей нужно описание.";
export const PHOTOS_FAILED = "Часть фото не загрузилась — уберите их или добавьте снова.";
export const OUTCOME_UNKNOWN =
  "Результат предыдущей отправки неизвестен. Обновите список работ перед изменением состава выезда.";
export const NOTHING_CLOSED = "Нет работ для завершения. Обновите список выездов.";
export const CLOSE_FAILED = "Не удалось закрыть выезд. Повторите.";

export interface ClosingLift {
  assetId: string;
  label: string;
  done: boolean;
  worksLabel: string;
}

export function closingLifts(row: VisitRow, worksLabelOf: (assetId: string) => string): ClosingLift[] {
  return row.lifts.map((l) => ({
    assetId: l.assetId,
    label: cleanLiftLabel(l.label),
    done: l.done,
    worksLabel: worksLabelOf(l.assetId),
  }));
}

/** The lifts checked and still open. */
export function openChecked(row: VisitRow, checked: ReadonlySet<string>): string[] {
  return row.lifts.filter((l) => !l.done && checked.has(l.assetId)).map((l) => l.assetId);
}

/** The first check that stops the press (results, then photos), or null. */
export function closeRefusal(
  row: VisitRow,
  checked: ReadonlySet<string>,
  results: ReadonlyMap<string, LiftResult>,
  photos: readonly ClosingPhoto[],
): string | null {
  for (const id of openChecked(row, checked)) {
    const r = results.get(id);
    if (!r?.kind || (r.kind === "defects" && !r.text.trim())) return NEED_RESULTS;
  }
  if (photos.some((p) => p.state === "failed")) return PHOTOS_FAILED;
  return null;
}

export function closeBody(
  row: VisitRow,
  checked: ReadonlySet<string>,
  results: ReadonlyMap<string, LiftResult>,
  report: string,
  photos: readonly ClosingPhoto[],
  today: string,
): VisitCompletionBody {
  const open = row.lifts.filter((l) => !l.done && checked.has(l.assetId));
  const firstOpenWork = open.flatMap((l) => l.works.filter((w) => !w.done))[0];
  const lifts = row.lifts
    .filter((l) => checked.has(l.assetId))
    .map((l) => l.assetId)
    .sort()
    .map((assetId) => {
      const r = results.get(assetId);
      const defects = r?.kind === "defects";
      return {
        assetId,
        inspection: { hasDefects: defects, result: defects ? (r?.text ?? "").trim() : "Замечаний нет" },
      };
    });
  const media = photos.filter((p) => p.state === "done" && p.ref).map((p) => p.ref as string);
  const body: VisitCompletionBody = {
    objectId: row.objectId,
    period: firstOpenWork?.period || row.date.slice(0, 7),
    date: today,
    lifts,
    report: report.trim() || null,
  };
  if (media.length) body.reportMediaUrls = media;
  return body;
}

/** Statuses after which the server surely wrote nothing: the next press may send anew. */
const SETTLED = new Set([400, 403, 404, 422]);

/** The dialog's memory of its earlier attempt. */
export class CompletionAttempt {
  private body: string | null = null;
  private key: string | null = null;

  constructor(private readonly newKey: () => string = () => crypto.randomUUID()) {}

  /** The key to send this body with, or null when an unknown earlier outcome had another body. */
  keyFor(body: VisitCompletionBody): string | null {
    const text = JSON.stringify(body);
    if (this.body !== null && this.body !== text) return null;
    if (this.body === null) {
      this.body = text;
      this.key = this.newKey();
    }
    return this.key;
  }

  /** After a failure: forget the attempt when the answer says nothing was written. */
  failed(error: unknown): void {
    if (error instanceof NetError && SETTLED.has(error.status)) this.forget();
  }

  forget(): void {
    this.body = null;
    this.key = null;
  }
}

/** "Выезд закрыт: 2 лифта" and, with skips, ". 1 лифт без работ в этом месяце"; null for none closed. */
export function closedNotice(checked: number, skipped: number): string | null {
  const closed = checked - skipped;
  if (closed <= 0) return null;
  const tail = skipped > 0 ? `. ${skipped} ${plural(skipped, LIFT_FORMS)} без работ в этом месяце` : "";
  return `Выезд закрыт: ${countLabel(closed, LIFT_FORMS)}${tail}`;
}

/** The failure's own message, else the dialog's fixed text. */
export function closeFailureText(error: unknown): string {
  return failureText(error, CLOSE_FAILED);
}
