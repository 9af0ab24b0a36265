// One moment for a flow: the server's clock, the page's clock and the page's time zone together,
// so "today" is the same day on both sides.
import { signedInPage } from "./harness.js";

/**
 * Pins the server clock to `iso` and opens a signed-in page of `login` in a context whose clock
 * starts at the same instant in `timeZone` (default "Europe/Moscow").
 */
export async function pinnedPage(s, login, iso, { timeZone = "Europe/Moscow", ...options } = {}) {
  const at = new Date(iso);
  await s.server.control.setClock(at.getTime());
  const context = await s.browser.newContext({ baseURL: s.server.baseUrl, locale: "ru-RU", timezoneId: timeZone });
  await context.clock.install({ time: at });
  const signed = await signedInPage(s, login, { ...options, context });
  return { ...signed, context };
}
