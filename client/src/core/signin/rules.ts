// Input rules shared by the sign-in, password-link and join screens.

export const EMAIL_EXAMPLE = "ivanova@company.ru";
export const EMAIL_HINT = `Введите почту, например ${EMAIL_EXAMPLE}.`;

/** Text without spaces, one at-sign, and a dot after it. */
export function isValidEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]*\.[^\s@]*$/.test(text) && !/\.$/.test(text) && !/@\./.test(text);
}

export const utf8Length = (text: string): number => new TextEncoder().encode(text).length;

export const passwordTooLong = (password: string): boolean => utf8Length(password) > 72;

/** The password meter of the registration form. */
export function passwordMeter(password: string): { level: number; label: string } {
  if (password.length < 6) return { level: 0, label: "Короткий" };
  const met = (password.length >= 6 ? 1 : 0) + (passwordTooLong(password) ? 0 : 1);
  const level = Math.min(4, Math.max(1, Math.round((met / 2) * 4)));
  return { level, label: level === 4 ? "Подходит" : "Не подходит" };
}

/** "m:ss" of a remaining wait. */
export function formatWait(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  return `${minutes}:${seconds.toString().padStart(2, "0")}`;
}
