/*
 * Turns month and day strings into civil dates and back, and builds the yearly cycle, the regime
 * choice, the working days and the month layout on top of that. Dates cross every function
 * boundary as zero-padded text, so they can be compared and sorted as strings. A plan kind is
 * found by going from the anchor date to a distance in months, then to a place in the cycle table,
 * then to a name and slug. The layout does not consult the calendar: it deals lifts onto the day
 * list it is handed. No state is kept between calls.
 */
#include "maintenance/plan.hpp"

#include <date/date.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace orvex::maintenance {

namespace {

// The shape and the digits are checked before stoi runs, so stoi cannot throw or accept a sign.
// The final ok() rejects days that do not exist: "2025-02-29" gives nothing, "2024-02-29" passes.
std::optional<date::year_month_day> parse_ymd(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    date::year_month_day ymd{date::year(std::stoi(text.substr(0, 4))),
                             date::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                             date::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string format(date::year_month_day ymd) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

// Text that does not parse becomes January 1970 instead of an error, so callers that must notice
// bad input check it with valid_period first.
date::year_month_day month_start(const std::string& period) {
    auto ymd = parse_ymd(first_day(period));
    return ymd ? *ymd : date::year_month_day{date::year(1970), date::month(1), date::day(1)};
}

// Index 0 is the anchor month itself. ТО-3 falls on positions 2 and 8, ТО-6 on 5 and ТО-12 on 11,
// the month before the anchor month comes round again.
constexpr const char* kCycle[12] = {"ТО-1", "ТО-1", "ТО-3", "ТО-1", "ТО-1", "ТО-6",
                                    "ТО-1", "ТО-1", "ТО-3", "ТО-1", "ТО-1", "ТО-12"};

}  // namespace

bool valid_date(const std::string& text) { return parse_ymd(text).has_value(); }

bool valid_period(const std::string& text) {
    return text.size() == 7 && parse_ymd(text + "-01").has_value();
}

std::string period_of(const std::string& date) { return date.substr(0, 7); }

std::string first_day(const std::string& period) { return period.substr(0, 7) + "-01"; }

// Counts from the 1st, a day every month has, so the shifted date is valid. "2025-11" plus 3 gives
// "2026-02"; a negative count goes back.
std::string add_months(const std::string& period, int months) {
    auto ym = month_start(period);
    auto shifted = date::year_month_day(ym.year() / ym.month() / 1) + date::months(months);
    return format(shifted).substr(0, 7);
}

// Returns 0 for text that is not a date, a value outside the ISO range 1 to 7.
int iso_weekday(const std::string& text) {
    auto ymd = parse_ymd(text);
    if (!ymd) return 0;
    return static_cast<int>(date::weekday(date::sys_days(*ymd)).iso_encoding());
}

// Walks day by day with both ends included. The result has at least 28 entries, which last_day
// relies on when it takes back().
std::vector<std::string> month_dates(const std::string& period) {
    auto start = month_start(period);
    auto last = date::year_month_day_last(start.year(), date::month_day_last(start.month()));
    std::vector<std::string> out;
    for (auto d = date::sys_days(start); d <= date::sys_days(last); d += date::days(1))
        out.push_back(format(date::year_month_day(d)));
    return out;
}

std::string last_day(const std::string& period) { return month_dates(period).back(); }

// C++ keeps the sign of a remainder, hence the second modulo: position -1 becomes 11 (ТО-12) and
// 12 becomes 0.
const char* cycle_kind(int position) { return kCycle[((position % 12) + 12) % 12]; }

// Anchor 2025-03-01 and period 2026-01 give 12 + (1 - 3) = 10. A period before the anchor wraps
// round: 2025-02 gives -1, so position 11.
int cycle_position(const std::string& anchor_date, const std::string& period) {
    auto a = month_start(period_of(anchor_date));
    auto p = month_start(period);
    int diff = (static_cast<int>(p.year()) - static_cast<int>(a.year())) * 12 +
               (static_cast<int>(static_cast<unsigned>(p.month())) -
                static_cast<int>(static_cast<unsigned>(a.month())));
    return ((diff % 12) + 12) % 12;
}

PlanKind plan_kind(const std::string& anchor_date, const std::string& period) {
    std::string name = cycle_kind(cycle_position(anchor_date, period));
    std::string slug = "to-" + name.substr(name.find('-') + 1);
    return {name, slug};
}

std::string planned_work_type(const std::string& slug, const std::string& name) {
    if (slug == "to-1") return "Maintenance-1";
    if (slug == "to-3") return "ТО-3";
    if (slug == "to-6") return "ТО-6";
    if (slug == "to-12") return "Maintenance-12";
    return name;
}

// The loop runs to the end and the last match wins, which is right just for ascending input. The
// pointer refers into the caller's vector and is null when the period precedes every version.
const RegimeVersion* version_in_force(const std::vector<RegimeVersion>& versions,
                                      const std::string& period) {
    const auto start = first_day(period);
    const RegimeVersion* found = nullptr;
    for (const auto& v : versions)
        if (v.effective_from <= start) found = &v;
    return found;
}

// The order of the checks decides which reason is reported. A missing version counts as having no
// anchor; past the first check, a rule without an anchor implies that the lift has one to keep.
std::optional<std::string> regime_skip(const RegimeVersion* current, const RegimeRule& rule) {
    const bool anchored = current && current->anchor;
    if (!rule.anchor && !anchored) return "noAnchor";
    if (current && current->source == "lift" && rule.source != "lift" && !rule.reset_own)
        return "ownRule";
    if (anchored && (!rule.anchor || *rule.anchor == *current->anchor) &&
        current->avoid_weekend == rule.avoid_weekend)
        return "alreadyAnchored";
    return std::nullopt;
}

// For month 5 and a day in 2025, January 2025 minus 7 months is 2024-06-01. Counted from there,
// May 2025 is position 11, the ТО-12 month.
std::string anchor_for_annual_month(int month, const std::string& today) {
    auto t = parse_ymd(today);
    int year = t ? static_cast<int>(t->year()) : 1970;
    // Month index m − 12 of this year: January 1 for 12, month m + 1 of last year otherwise.
    auto start =
        date::year_month_day(date::year(year) / date::January / 1) + date::months(month - 12);
    return format(start);
}

bool is_working_day(const std::string& date, const std::set<int>& workdays,
                    const Calendar& calendar) {
    if (auto it = calendar.find(date); it != calendar.end()) {
        // Official days off win; a moved working day (a weekend day worked) counts as working.
        if (it->second == "holiday" || it->second == "day_off") return false;
        if (it->second == "workday") return true;
    }
    // Days without a calendar entry end here, and so do "short" days: they count as working if
    // their weekday does.
    return workdays.count(iso_weekday(date)) != 0;
}

std::vector<std::string> working_days(const std::string& period, const std::set<int>& workdays,
                                      const Calendar& calendar) {
    std::vector<std::string> out;
    for (auto& d : month_dates(period))
        if (is_working_day(d, workdays, calendar)) out.push_back(d);
    return out;
}

std::string default_day(const std::string& period, bool avoid_weekend,
                        const std::set<int>& workdays, const Calendar& calendar) {
    if (avoid_weekend) {
        auto days = working_days(period, workdays, calendar);
        if (!days.empty()) return days.front();
    }
    return first_day(period);
}

std::map<std::string, std::string> lay_out(const std::vector<LayoutLift>& lifts,
                                           const std::vector<std::string>& all_days,
                                           const std::string& today, int norm) {
    if (norm < 1) norm = 1;
    std::vector<std::string> days;
    for (const auto& d : all_days)
        if (d >= today) days.push_back(d);
    // The binary search below needs this order, and "consecutive days" later means neighbouring
    // indexes in this list, not neighbouring calendar dates.
    std::sort(days.begin(), days.end());

    std::map<std::string, std::string> result;
    // engineer → lifts per day index
    std::map<std::string, std::vector<int>> load;
    auto load_of = [&](const std::string& mech) -> std::vector<int>& {
        auto& l = load[mech];
        if (l.size() != days.size()) l.assign(days.size(), 0);
        return l;
    };

    std::vector<const LayoutLift*> movable;
    for (const auto& lift : lifts) {
        // A lift stored on today or later is still movable: its present day adds no load and is
        // dealt afresh.
        const bool fixed = lift.shifted || (lift.current && *lift.current < today);
        if (!fixed) {
            movable.push_back(&lift);
            continue;
        }
        if (lift.current) {
            result[lift.lift_id] = *lift.current;
            auto it = std::lower_bound(days.begin(), days.end(), *lift.current);
            // Load is added for days in the list alone. A day before `today` is kept in the result
            // but takes no capacity from the remaining days.
            if (it != days.end() && *it == *lift.current)
                ++load_of(lift.mechanic_id)[static_cast<std::size_t>(it - days.begin())];
        }
    }
    // With no day left, movable lifts keep what they have. Going on would make least_loaded pick
    // index 0 of an empty list.
    if (days.empty()) {
        for (const auto* lift : movable)
            if (lift->current) result[lift->lift_id] = *lift->current;
        return result;
    }

    // engineer → houses in register order → their lifts in order
    using HouseKey = std::tuple<int, std::string>;
    std::map<std::string, std::map<HouseKey, std::vector<const LayoutLift*>>> groups;
    for (const auto* lift : movable)
        groups[lift->mechanic_id][{lift->object_order, lift->object_id}].push_back(lift);

    for (auto& [mech, houses] : groups) {
        auto& l = load_of(mech);
        // The cursor moves forward as houses find room, which keeps them in register order. Gaps
        // on earlier days are left to the least-loaded fallback.
        std::size_t cursor = 0;
        auto least_loaded = [&]() {
            std::size_t best = 0;
            for (std::size_t i = 1; i < l.size(); ++i)
                if (l[i] < l[best]) best = i;
            return best;
        };
        for (auto& [key, house] : houses) {
            std::sort(house.begin(), house.end(), [](const LayoutLift* a, const LayoutLift* b) {
                return std::tie(a->lift_order, a->lift_id) < std::tie(b->lift_order, b->lift_id);
            });
            const int k = static_cast<int>(house.size());
            // With a norm of 4 and 2 lifts on the first day, a house of 3 does not fit there (2 +
            // 3 > 4) and goes whole to the next day with room. If none has room, it goes whole to
            // the least loaded day, even above the norm, and the cursor stays.
            if (k <= norm) {
                std::optional<std::size_t> day;
                for (std::size_t j = cursor; j < l.size() && !day; ++j)
                    if (l[j] + k <= norm) day = j;
                std::size_t j = day ? *day : least_loaded();
                for (const auto* lift : house) result[lift->lift_id] = days[j];
                l[j] += k;
                if (day) cursor = j;
                continue;
            }
            // Larger than the norm: from a free day on, the norm a day on consecutive days.
            std::optional<std::size_t> start;
            for (std::size_t j = cursor; j < l.size() && !start; ++j)
                if (l[j] == 0) start = j;
            std::size_t j = start ? *start : least_loaded();
            for (const auto* lift : house) {
                // The run continues just onto an empty next day: with a norm of 4, a house of 10
                // on free days is split 4, 4, 2. Once the next day is taken or missing, `start` is
                // cleared and each remaining lift picks the least loaded day anew.
                if (start && l[j] >= norm) {
                    if (j + 1 < l.size() && l[j + 1] == 0)
                        ++j;
                    else {
                        start.reset();
                        j = least_loaded();
                    }
                } else if (!start) {
                    j = least_loaded();
                }
                result[lift->lift_id] = days[j];
                ++l[j];
            }
            if (start) cursor = j;
        }
    }
    return result;
}

}  // namespace orvex::maintenance
