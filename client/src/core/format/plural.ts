/** The three Russian forms of a counted word: for 1, for 2–4, for 5 and more ("лифт", "лифта", "лифтов"). */
export type PluralForms = readonly [one: string, few: string, many: string];

/** Picks the form of the Russian plural rule for n. */
export function plural(n: number, forms: PluralForms): string {
  const abs = Math.abs(Math.trunc(n));
  const mod10 = abs % 10;
  const mod100 = abs % 100;
  if (mod10 === 1 && mod100 !== 11) return forms[0];
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return forms[1];
  return forms[2];
}

/** "<n> <form>", e.g. "3 лифта". */
export function countLabel(n: number, forms: PluralForms): string {
  return `${n} ${plural(n, forms)}`;
}
