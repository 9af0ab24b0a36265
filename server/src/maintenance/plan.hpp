#pragma once
// The pure rules of the maintenance plan: periods and local dates, the annual cycle of kinds,
// regime versions, working days, the default day of a month's work and the layout of a month.
// Nothing here touches the database; the area's operations feed these functions.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::maintenance {

// ---- periods and dates ("YYYY-MM", "YYYY-MM-DD")
bool valid_date(const std::string& text);
bool valid_period(const std::string& text);
std::string period_of(const std::string& date);    // "2025-06-10" → "2025-06"
std::string first_day(const std::string& period);  // "2025-06" → "2025-06-01"
std::string add_months(const std::string& period, int months);
int iso_weekday(const std::string& date);  // 1 = Monday … 7 = Sunday
std::vector<std::string> month_dates(const std::string& period);
std::string last_day(const std::string& period);

// ---- the annual cycle
// Kinds by position from the anchor month (0 … 11).
const char* cycle_kind(int position);
// (month of period − month of anchor) mod 12, non-negative.
int cycle_position(const std::string& anchor_date, const std::string& period);
struct PlanKind {
    std::string name;  // "ТО-3"
    std::string slug;  // "to-3"
};
PlanKind plan_kind(const std::string& anchor_date, const std::string& period);
// The work type a planned row carries: "to-1" → "Maintenance-1", "to-3" → "ТО-3", "to-6" →
// "ТО-6", "to-12" → "Maintenance-12", otherwise the plan name.
std::string planned_work_type(const std::string& slug, const std::string& name);
inline constexpr const char* kInspectionName = "Осмотр";
inline constexpr const char* kInspectionSlug = "inspection";

// ---- regime versions
struct RegimeVersion {
    std::string effective_from;  // first day of a month
    std::optional<std::string> anchor;
    std::string source;  // "fleet", "house", "lift"
    bool avoid_weekend = true;
};
// The version in force in the period: the last one with `effective_from` on or before the
// period's first day. `versions` sorted by `effective_from` ascending.
const RegimeVersion* version_in_force(const std::vector<RegimeVersion>& versions,
                                      const std::string& period);

struct RegimeRule {
    std::optional<std::string> anchor;  // nothing: keep each lift's anchor
    std::string source;
    bool avoid_weekend = true;
    bool reset_own = false;
};
// Why a rule leaves a lift as it is ("ownRule", "alreadyAnchored", "noAnchor"), or nothing.
std::optional<std::string> regime_skip(const RegimeVersion* current, const RegimeRule& rule);
// 1 … 12 → the anchor (first day of the month after the annual month), in the year of `today`.
std::string anchor_for_annual_month(int month, const std::string& today);

// ---- working days
using Calendar =
    std::map<std::string, std::string>;  // date → "workday", "short", "holiday", "day_off"
bool is_working_day(const std::string& date, const std::set<int>& workdays,
                    const Calendar& calendar);
std::vector<std::string> working_days(const std::string& period, const std::set<int>& workdays,
                                      const Calendar& calendar);
// A month's work before any layout: the first working day of the month when the day rule avoids
// weekends (the 1st when the month has no working day), else the 1st.
std::string default_day(const std::string& period, bool avoid_weekend,
                        const std::set<int>& workdays, const Calendar& calendar);

// ---- layout of a month
struct LayoutLift {
    std::string lift_id;
    std::string object_id;
    std::string mechanic_id;  // empty: nobody pinned
    int object_order = 0;
    int lift_order = 0;
    std::optional<std::string> current;  // its day now, when it has one stored
    bool shifted = false;                // moved by hand: never changed
};
// Spreads the lifts over the working days from `today` on: per engineer at most `norm` lifts a
// day, a house's lifts on one day (a house larger than the norm on consecutive days), houses in
// register order. Moved lifts and lifts whose day is already past keep their day and count
// towards the load. When the days are full the rest go to the least loaded days. The answer is
// the new day of every lift that has one (unchanged lifts included).
std::map<std::string, std::string> lay_out(const std::vector<LayoutLift>& lifts,
                                           const std::vector<std::string>& days,
                                           const std::string& today, int norm);

}  // namespace orvex::maintenance
