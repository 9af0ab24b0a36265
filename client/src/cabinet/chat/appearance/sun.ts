// Sunrise and sunset by NOAA's general solar position equations: the fractional year from the
// day of the year, the equation of time, the solar declination and the hour angle for a zenith
// of 90.833° (the sun's disc and the refraction at the horizon).

export interface SunTimes {
  /** Minutes after local midnight, rounded, modulo 1 440. */
  sunrise: number;
  sunset: number;
}

const DAY = 1_440;
const RAD = Math.PI / 180;

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

/** 1 for the 1st of January. */
export function dayOfYear(year: number, month: number, day: number): number {
  const lengths = [31, isLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  let n = day;
  for (let m = 1; m < month; m += 1) n += lengths[m - 1];
  return n;
}

/**
 * Today's sunrise and sunset at the place (latitude north, longitude east, in degrees) for a
 * local offset from UTC in minutes; null on a day without one of them (polar day or night).
 */
export function sunTimes(
  date: { year: number; month: number; day: number },
  lat: number,
  lon: number,
  offsetMinutes: number,
): SunTimes | null {
  const days = isLeap(date.year) ? 366 : 365;
  const gamma = ((2 * Math.PI) / days) * (dayOfYear(date.year, date.month, date.day) - 1);
  const eqTime =
    229.18 *
    (0.000075 +
      0.001868 * Math.cos(gamma) -
      0.032077 * Math.sin(gamma) -
      0.014615 * Math.cos(2 * gamma) -
      0.040849 * Math.sin(2 * gamma));
  const decl =
    0.006918 -
    0.399912 * Math.cos(gamma) +
    0.070257 * Math.sin(gamma) -
    0.006758 * Math.cos(2 * gamma) +
    0.000907 * Math.sin(2 * gamma) -
    0.002697 * Math.cos(3 * gamma) +
    0.00148 * Math.sin(3 * gamma);
  const phi = lat * RAD;
  const cosHa = Math.cos(90.833 * RAD) / (Math.cos(phi) * Math.cos(decl)) - Math.tan(phi) * Math.tan(decl);
  if (!Number.isFinite(cosHa) || cosHa > 1 || cosHa < -1) return null;
  const haDeg = Math.acos(cosHa) / RAD;
  const noon = 720 - 4 * lon - eqTime + offsetMinutes;
  const wrap = (m: number) => ((Math.round(m) % DAY) + DAY) % DAY;
  return { sunrise: wrap(noon - 4 * haDeg), sunset: wrap(noon + 4 * haDeg) };
}
