// The event time field: a mask for "ЧЧ:ММ" while typing or pasting, and the reading of the value
// at submission, where a bare time later than now means yesterday (a stuck cabin reported
// just after midnight began the evening before).

export const EVENT_TIME_INVALID = "Укажите время от 00:00 до 23:59.";

const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
const LOCAL_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** What the field holds: the typed time and, after a quick choice or in correction, its date. */
export interface EventTimeValue {
  /** Local "YYYY-MM-DD", or null for a bare time. */
  date: string | null;
  time: string;
}

export const EMPTY_EVENT_TIME: EventTimeValue = { date: null, time: "" };

export interface Masked {
  value: string;
  caret: number;
}

/**
 * Applies the mask to what the input now holds. Returns null when the keystroke is refused
 * (the field then keeps its previous value). `caret` is where the caret was in `input`.
 */
export function maskEventTime(input: string, previous: string, caret: number = input.length): Masked | null {
  const digitsBefore = input.slice(0, caret).replace(/\D/g, "").length;
  const cleaned = input.replace(/[^\d:]/g, "");
  const deleting = cleaned.length < previous.length;
  let hour: string;
  let minute: string;
  let colon: boolean;
  if (cleaned.includes(":")) {
    const parts = cleaned.split(":");
    if (parts.length > 2) return null;
    [hour, minute] = parts;
    if (hour.length > 2 || minute.length > 2) return null;
    if (hour === "") {
      if (minute !== "") return null;
      return { value: "", caret: 0 };
    }
    if (hour.length === 1) hour = "0" + hour;
    colon = true;
  } else {
    let digits = cleaned;
    if (digits && Number(digits[0]) > 2) digits = "0" + digits;
    if (digits.length > 4) return null;
    hour = digits.slice(0, 2);
    minute = digits.slice(2);
    colon = hour.length === 2 && (minute !== "" || !deleting);
  }
  if (hour.length === 2 && Number(hour) > 23) return null;
  if (minute !== "" && Number(minute[0]) > 5) return null;
  const value = colon ? `${hour}:${minute}` : hour;
  return {
    value,
    caret: caretAfterDigits(
      value,
      digitsBefore + (value.length && input.length && padded(input, value) ? 1 : 0),
      deleting,
    ),
  };
}

// A leading 0 added by the mask counts as a digit the caret has passed.
function padded(input: string, value: string): boolean {
  const typed = input.replace(/\D/g, "");
  const shown = value.replace(/\D/g, "");
  return shown.length === typed.length + 1 && shown.startsWith("0") && !typed.startsWith("0");
}

function caretAfterDigits(value: string, digits: number, deleting: boolean): number {
  if (digits <= 0) return 0;
  let seen = 0;
  for (let i = 0; i < value.length; i++) {
    if (/\d/.test(value[i])) seen++;
    if (seen === digits) {
      // After the hour, step over the colon so the next digit lands in the minutes.
      if (!deleting && value[i + 1] === ":" && seen === 2) return i + 2;
      return i + 1;
    }
  }
  return value.length;
}

/** Valid for leaving the field: empty (= the moment of submission) or a whole time. */
export function isEventTimeValid(value: EventTimeValue): boolean {
  return value.time === "" ? value.date === null : TIME.test(value.time);
}

function two(n: number): string {
  return String(n).padStart(2, "0");
}

export function localDateOf(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function localTimeOf(d: Date): string {
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The quick choices "15 мин назад" …: the local date and time that many minutes before now. */
export function minutesAgo(minutes: number, now: Date = new Date()): EventTimeValue {
  const at = new Date(now.getTime() - minutes * 60_000);
  return { date: localDateOf(at), time: localTimeOf(at) };
}

/** A stored timestamp shown in local time, for correction mode. */
export function eventTimeFromIso(iso: string | null | undefined): EventTimeValue {
  if (!iso) return EMPTY_EVENT_TIME;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return EMPTY_EVENT_TIME;
  return { date: localDateOf(d), time: localTimeOf(d) };
}

/**
 * The moment the value stands for, read at submission; null when it is invalid. Empty gives now;
 * a full local date and time must not be later than now; a bare time is today, or yesterday
 * when today's would be later than now.
 */
export function parseEventTime(value: EventTimeValue, now: Date = new Date()): Date | null {
  if (value.time === "" && value.date === null) return new Date(now.getTime());
  const t = TIME.exec(value.time);
  if (!t) return null;
  const hours = Number(t[1]);
  const minutes = Number(t[2]);
  if (value.date !== null) {
    const d = LOCAL_DATE.exec(value.date);
    if (!d) return null;
    const at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), hours, minutes, 0, 0);
    return at.getTime() > now.getTime() ? null : at;
  }
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hours, minutes, 0, 0);
  if (today.getTime() <= now.getTime()) return today;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, hours, minutes, 0, 0);
}
