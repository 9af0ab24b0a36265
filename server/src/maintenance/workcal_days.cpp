// The production calendar of the Russian Federation for the years the plan uses. Only the
// special days are listed; every other day follows the company's working weekdays.
// "holiday": a public holiday; "day_off": a day off moved by the government's decree (or by
// the Labour Code when a holiday falls on a weekend); "short": a working day one hour shorter;
// "workday": a weekend day that is worked.
// 2025 and 2026 follow the decrees; 2027 applies the Labour Code's moves of holidays that fall on
// a weekend (the decree moving January 2 and 3, 2027 is not listed).
#include "maintenance/workcal.hpp"

namespace orvex::maintenance {

namespace {

struct Entry {
    const char* date;
    const char* kind;
};

constexpr Entry kDays[] = {
    // 2025
    {"2025-01-01", "holiday"},
    {"2025-01-02", "holiday"},
    {"2025-01-03", "holiday"},
    {"2025-01-04", "holiday"},
    {"2025-01-05", "holiday"},
    {"2025-01-06", "holiday"},
    {"2025-01-07", "holiday"},
    {"2025-01-08", "holiday"},
    {"2025-02-23", "holiday"},
    {"2025-03-07", "short"},
    {"2025-03-08", "holiday"},
    {"2025-04-30", "short"},
    {"2025-05-01", "holiday"},
    {"2025-05-02", "day_off"},
    {"2025-05-08", "day_off"},
    {"2025-05-09", "holiday"},
    {"2025-06-11", "short"},
    {"2025-06-12", "holiday"},
    {"2025-06-13", "day_off"},
    {"2025-11-01", "short"},
    {"2025-11-03", "day_off"},
    {"2025-11-04", "holiday"},
    {"2025-12-31", "day_off"},
    // 2026
    {"2026-01-01", "holiday"},
    {"2026-01-02", "holiday"},
    {"2026-01-03", "holiday"},
    {"2026-01-04", "holiday"},
    {"2026-01-05", "holiday"},
    {"2026-01-06", "holiday"},
    {"2026-01-07", "holiday"},
    {"2026-01-08", "holiday"},
    {"2026-01-09", "day_off"},
    {"2026-02-23", "holiday"},
    {"2026-03-08", "holiday"},
    {"2026-03-09", "day_off"},
    {"2026-04-30", "short"},
    {"2026-05-01", "holiday"},
    {"2026-05-08", "short"},
    {"2026-05-09", "holiday"},
    {"2026-05-11", "day_off"},
    {"2026-06-11", "short"},
    {"2026-06-12", "holiday"},
    {"2026-11-03", "short"},
    {"2026-11-04", "holiday"},
    {"2026-12-31", "day_off"},
    // 2027
    {"2027-01-01", "holiday"},
    {"2027-01-02", "holiday"},
    {"2027-01-03", "holiday"},
    {"2027-01-04", "holiday"},
    {"2027-01-05", "holiday"},
    {"2027-01-06", "holiday"},
    {"2027-01-07", "holiday"},
    {"2027-01-08", "holiday"},
    {"2027-02-22", "short"},
    {"2027-02-23", "holiday"},
    {"2027-03-05", "short"},
    {"2027-03-08", "holiday"},
    {"2027-04-30", "short"},
    {"2027-05-01", "holiday"},
    {"2027-05-03", "day_off"},
    {"2027-05-09", "holiday"},
    {"2027-05-10", "day_off"},
    {"2027-06-11", "short"},
    {"2027-06-12", "holiday"},
    {"2027-06-14", "day_off"},
    {"2027-11-03", "short"},
    {"2027-11-04", "holiday"},
    {"2027-12-31", "short"},
};

}  // namespace

const Calendar& builtin_calendar() {
    static const Calendar table = [] {
        Calendar t;
        for (const auto& e : kDays) t[e.date] = e.kind;
        return t;
    }();
    return table;
}

Calendar calendar_days(db::Connection& c, const std::string& from, const std::string& to) {
    Calendar out;
    const auto& all = builtin_calendar();
    for (auto it = all.lower_bound(from); it != all.end() && it->first <= to; ++it) out.insert(*it);
    for (const auto& row : c.query(
             "SELECT date, kind FROM workcal_overrides WHERE date >= ? AND date <= ?", {from, to}))
        out[row.text("date")] = row.text("kind");
    return out;
}

}  // namespace orvex::maintenance
