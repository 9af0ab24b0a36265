/*
 * Converts between Unix-epoch milliseconds and calendar dates as a company's clock shows them. The
 * zone name comes from the company row, and the conversions take it as a plain string, so one
 * lookup can serve several calls. A name the tz database doesn't know falls back to
 * kDefaultTimeZone both at lookup and at conversion.
 */
#include "accounts/company_time.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdio>

namespace orvex::accounts {

namespace {

// locate_zone throws on an unknown name; if the default can't be found either, that second
// exception reaches the caller.
const date::time_zone* zone_or_default(const std::string& zone) {
    try {
        return date::locate_zone(zone);
    } catch (const std::exception&) {
        return date::locate_zone(kDefaultTimeZone);
    }
}

}  // namespace

bool known_time_zone(const std::string& zone) {
    if (zone.empty()) return false;
    try {
        date::locate_zone(zone);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing company, an empty column and an unknown name all give the default.
std::string company_time_zone(db::Connection& c, const std::string& company_id) {
    auto row = c.query_one("SELECT time_zone FROM companies WHERE id = ?", {company_id});
    auto zone = row ? row->text("time_zone") : std::string();
    return known_time_zone(zone) ? zone : std::string(kDefaultTimeZone);
}

std::string local_date(std::int64_t ms, const std::string& zone) {
    auto tp = date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
    auto local = zone_or_default(zone)->to_local(tp);
    // floor rounds toward the past, so times before 1970 keep their right day. 1700000000000 is
    // 22:13:20 UTC on 2023-11-14, but gives 2023-11-15 in a UTC+3 zone.
    auto day = date::floor<date::days>(local);
    date::year_month_day ymd(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

std::optional<std::int64_t> local_day_start(const std::string& text, const std::string& zone) {
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    // Exactly three conversions must succeed: "2024-3-5xx" has ten characters, but fills tail and
    // is refused.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    date::year_month_day ymd{date::year(y), date::month(m), date::day(d)};
    // Refuses impossible dates such as 2023-02-29.
    if (!ymd.ok()) return std::nullopt;
    auto local = date::local_days(ymd);
    // Where a clock change repeats or skips midnight, to_sys without a choice would throw;
    // earliest takes the first midnight, or the moment of the jump.
    auto sys = zone_or_default(zone)->to_sys(local, date::choose::earliest);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

std::string local_display(std::int64_t ms, const std::string& zone, bool with_time) {
    auto tp = date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
    auto local = zone_or_default(zone)->to_local(tp);
    auto day = date::floor<date::days>(local);
    date::year_month_day ymd(day);
    // Time since local midnight, with seconds dropped: 22:13:20 shows as 22:13.
    date::hh_mm_ss hms(date::floor<std::chrono::minutes>(local - day));
    char buf[32];
    if (with_time)
        std::snprintf(buf, sizeof buf, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                      static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()),
                      static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()));
    else
        std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", static_cast<unsigned>(ymd.day()),
                      static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

}  // namespace orvex::accounts
