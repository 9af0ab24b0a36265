// The create form's rules: the submission checks in their order and the fields sent.
import { displayNumber, type Lift, type ServiceObject } from "../../objects";
import { isIncidentType } from "../lifecycle";
import { textTooLong, type TicketDraft } from "../model";
import { EVENT_TIME_INVALID, parseEventTime, type EventTimeValue } from "./eventTime";

export const NEED_OBJECT_AND_DESCRIPTION = "Выберите объект и опишите неисправность.";
export const NEED_TYPE = "Выберите тип заявки";
export const CHECK_OBJECT_AND_LIFTS = "Проверьте выбранный объект и дождитесь загрузки лифтов.";
export const NEED_USER = "Войдите в аккаунт, чтобы создать заявку.";
export const FORM_LOAD_FAILED = "Не удалось загрузить данные формы.";
export const LIFTS_LOAD_FAILED = "Не удалось загрузить лифты. Повторите загрузку.";
export const NOT_CREATED = "Заявка не создана";
export const SAVE_FAILED = "Не удалось сохранить заявку.";
export const NOT_CORRECTABLE = "Заявка недоступна для исправления. Проверьте результат отправки.";
export const WAITING_NOTICE = "Заявка ожидает отправки";

export const TYPE_DESCRIPTIONS: Record<string, string> = {
  emergency: "Шум, рывки, двери, освещение кабины.",
  stopped: "Лифт стоит, пассажиров внутри нет.",
  stuck: "В кабине люди.",
  intercom: "Нет связи с кабиной или диспетчерская не отвечает.",
};

export interface FormValues {
  objectId: string | null;
  liftId: string | null;
  ticketType: string | null;
  eventTime: EventTimeValue;
  description: string;
  engineerId: string | null;
}

export interface FormContext {
  objects: readonly ServiceObject[] | null;
  /** Lifts of the chosen object; null while they load or after a failure. */
  lifts: readonly Lift[] | null;
  loading: boolean;
  mayAssign: boolean;
  engineers: ReadonlyArray<{ id: string; fullName: string }>;
  signedIn: boolean;
}

export const liftNameOf = (lift: Pick<Lift, "location" | "modelName">): string | null =>
  lift.location?.trim() || lift.modelName?.trim() || null;

/** The fields to send, or the first failing check's text. */
export function buildDraft(
  values: FormValues,
  ctx: FormContext,
  now: Date = new Date(),
): TicketDraft | { error: string } {
  const description = values.description.trim();
  if (!values.objectId || !description) return { error: NEED_OBJECT_AND_DESCRIPTION };
  const tooLong = textTooLong("Описание", description);
  if (tooLong) return { error: tooLong };
  if (!values.ticketType) return { error: NEED_TYPE };
  const object = ctx.objects?.find((o) => o.id === values.objectId);
  const lift = values.liftId ? ctx.lifts?.find((l) => l.id === values.liftId) : null;
  if (!object || ctx.loading || !ctx.lifts || lift === undefined) return { error: CHECK_OBJECT_AND_LIFTS };
  let eventTime: string | null = null;
  if (isIncidentType(values.ticketType)) {
    const at = parseEventTime(values.eventTime, now);
    if (!at) return { error: EVENT_TIME_INVALID };
    eventTime = at.toISOString();
  }
  if (!ctx.signedIn) return { error: NEED_USER };
  const engineer =
    ctx.mayAssign && values.engineerId ? ctx.engineers.find((e) => e.id === values.engineerId) : undefined;
  return {
    objectId: object.id,
    objectName: object.title,
    liftId: lift ? lift.id : null,
    liftName: lift ? liftNameOf(lift) : null,
    liftNumber: lift ? displayNumber(lift) : null,
    description,
    ticketType: values.ticketType,
    assignedMechanicId: engineer ? engineer.id : null,
    assignedMechanicName: engineer ? engineer.fullName : null,
    eventTime,
  };
}
