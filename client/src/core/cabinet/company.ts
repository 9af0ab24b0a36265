// How a company's name is shown: the badge, the account menu labels and the avatars.

const LEGAL_FORMS = [
  "ФГУП",
  "ФГБУ",
  "ООО",
  "ОАО",
  "ЗАО",
  "ПАО",
  "НАО",
  "АНО",
  "НКО",
  "ТСЖ",
  "ТСН",
  "ЖСК",
  "СНТ",
  "МУП",
  "ГУП",
  "ГБУ",
  "МБУ",
  "ГКУ",
  "МКУ",
  "ЧОУ",
  "НОУ",
  "АО",
  "ИП",
  "НП",
];

const QUOTES = "\"'«»„“”";
const FORM_PATTERN = new RegExp(`^(${LEGAL_FORMS.join("|")})(?=[\\s${QUOTES}]|$)`, "iu");
const NB_HYPHEN = "\u2011";

export interface CompanyName {
  /** The legal form in capitals, or null. */
  form: string | null;
  /** The name without the form and without surrounding quotes. */
  bare: string;
}

export function splitCompanyName(name: string): CompanyName {
  const text = name.trim();
  const m = FORM_PATTERN.exec(text);
  const form = m ? m[1].toUpperCase() : null;
  let rest = m ? text.slice(m[0].length).trim() : text;
  while (rest.length > 0 && QUOTES.includes(rest[0])) rest = rest.slice(1);
  while (rest.length > 0 && QUOTES.includes(rest[rest.length - 1])) rest = rest.slice(0, -1);
  return { form, bare: rest.trim() };
}

/** The badge: «ООО «Лифт-Сервис»» style, with non-breaking hyphens. */
export function companyBadge(name: string | null | undefined): { form: string | null; title: string } {
  if (!name || !name.trim()) return { form: null, title: "Кабинет" };
  const { form, bare } = splitCompanyName(name);
  if (!form) return { form: null, title: name.trim().replace(/-/g, NB_HYPHEN) };
  return { form, title: `«${bare.replace(/-/g, NB_HYPHEN)}»` };
}

/** Account menu label: the name as written, with its legal form in capitals. */
export function companyLabel(name: string | null | undefined): string {
  if (!name || !name.trim()) return "";
  const text = name.trim();
  const m = FORM_PATTERN.exec(text);
  return m ? m[1].toUpperCase() + text.slice(m[1].length) : text;
}

/** Avatar text source: the name without its legal form and quotes. */
export function companyAvatarName(name: string | null | undefined): string {
  if (!name) return "";
  return splitCompanyName(name).bare;
}
