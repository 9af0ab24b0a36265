// The pure rules of the maintenance plan: the annual cycle, regime versions and skips, working
// days, the layout of a month and the refusals of a record change.
#include <gtest/gtest.h>

#include <set>

#include "maintenance/area.hpp"
#include "maintenance/plan.hpp"
#include "maintenance/workcal.hpp"

namespace {

using namespace orvex::maintenance;

// The anchor opens a twelve-month cycle, and the month's place in it gives the kind: the 12th is
// ТО-12, the 6th ТО-6, the 3rd and 9th ТО-3, and the 1st, 4th and others tried here ТО-1. With
// anchor 2024-07-01, April 2025 is the 10th month and June 2025 the 12th. A month before the
// anchor wraps back: 2024-12 is the 12th of the previous cycle.
TEST(MaintenanceCycle, KindsFollowTheAnnualMonth) {
    // Anchor 2025-01-01: the annual service (ТО-12) was in December.
    struct Case {
        const char* anchor;
        const char* period;
        const char* kind;
    } cases[] = {
        {"2025-01-01", "2025-01", "ТО-1"},  {"2025-01-01", "2025-03", "ТО-3"},
        {"2025-01-01", "2025-06", "ТО-6"},  {"2025-01-01", "2025-09", "ТО-3"},
        {"2025-01-01", "2025-12", "ТО-12"}, {"2025-01-01", "2024-12", "ТО-12"},
        {"2024-07-01", "2025-06", "ТО-12"}, {"2024-07-01", "2025-04", "ТО-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_kind(c.anchor, c.period).name, c.kind) << c.period;
    EXPECT_EQ(plan_kind("2025-01-01", "2025-12").slug, "to-12");
    // Only some kinds map to a separate work type: to-1 and to-12 do, while to-6 keeps its own
    // name.
    EXPECT_EQ(planned_work_type("to-1", "ТО-1"), "Maintenance-1");
    EXPECT_EQ(planned_work_type("to-12", "ТО-12"), "Maintenance-12");
    EXPECT_EQ(planned_work_type("to-6", "ТО-6"), "ТО-6");
    // The anchor opens the cycle whose 12th month is the given month in the year of the date.
    // Month 12 in 2025 gives January to December 2025; month 1 gives February 2024 to January
    // 2025.
    EXPECT_EQ(anchor_for_annual_month(12, "2025-06-10"), "2025-01-01");
    EXPECT_EQ(anchor_for_annual_month(1, "2025-06-10"), "2024-02-01");
}

// Periods are "YYYY-MM" and dates "YYYY-MM-DD", both padded. The cases sit on the edges: the turn
// of the year both ways, a leap February, a 31st that June lacks and a 13th month.
TEST(MaintenanceCycle, PeriodArithmetic) {
    EXPECT_EQ(add_months("2025-12", 1), "2026-01");
    EXPECT_EQ(add_months("2025-01", -1), "2024-12");
    EXPECT_EQ(last_day("2024-02"), "2024-02-29");
    EXPECT_TRUE(valid_date("2025-06-30"));
    EXPECT_FALSE(valid_date("2025-06-31"));
    EXPECT_FALSE(valid_date("2025-6-3"));
    EXPECT_FALSE(valid_period("2025-13"));
    // Weekdays run from 1 for Monday to 7 for Sunday, the numbering the working day sets below
    // use.
    EXPECT_EQ(iso_weekday("2025-06-15"), 7);
}

// The version in force is the latest one that has started by the month, its starting month
// included. The March version thus holds through May, the June one takes over in June and stays
// with no end, and before March there is none, which is a null pointer.
TEST(MaintenanceRegime, VersionInForceByMonth) {
    std::vector<RegimeVersion> versions{{"2025-03-01", "2025-01-01", "house", true},
                                        {"2025-06-01", "2024-06-01", "lift", true}};
    EXPECT_EQ(version_in_force(versions, "2025-02"), nullptr);
    EXPECT_EQ(*version_in_force(versions, "2025-03")->anchor, "2025-01-01");
    EXPECT_EQ(*version_in_force(versions, "2025-05")->anchor, "2025-01-01");
    EXPECT_EQ(*version_in_force(versions, "2025-06")->anchor, "2024-06-01");
    EXPECT_EQ(*version_in_force(versions, "2026-01")->anchor, "2024-06-01");
}

// Tells why a new rule leaves a lift as it is, with nullopt meaning that the rule applies. A
// lift's own version withstands a fleet rule unless the rule's last flag is set, but yields to a
// rule for the lift itself.
TEST(MaintenanceRegime, Skips) {
    RegimeVersion own{"2025-01-01", "2025-01-01", "lift", true};
    RegimeVersion house{"2025-01-01", "2025-01-01", "house", true};
    // A version that exists but has no anchor, as opposed to no version at all; the keep rule must
    // treat the two alike.
    RegimeVersion none{"2025-01-01", std::nullopt, "fleet", true};
    RegimeRule fleet{"2025-02-01", "fleet", true, false};
    RegimeRule fleet_reset{"2025-02-01", "fleet", true, true};
    // Same anchor and same scope as the house version, so applying it would change nothing.
    RegimeRule same{"2025-01-01", "house", true, false};
    // Brings no anchor of its own and relies on the one in force. It therefore applies to the
    // anchored house version and gives noAnchor where there is nothing to keep.
    RegimeRule keep{std::nullopt, "house", false, false};
    RegimeRule lift{"2025-02-01", "lift", true, false};
    struct Case {
        const RegimeVersion* current;
        const RegimeRule* rule;
        std::optional<std::string> skip;
    } cases[] = {
        {&own, &fleet, "ownRule"},      {&own, &fleet_reset, std::nullopt},
        {&own, &lift, std::nullopt},    {&house, &same, "alreadyAnchored"},
        {&house, &fleet, std::nullopt}, {nullptr, &fleet, std::nullopt},
        {&none, &keep, "noAnchor"},     {nullptr, &keep, "noAnchor"},
        {&house, &keep, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(regime_skip(cases[i].current, *cases[i].rule), cases[i].skip) << "case " << i;
}

// Calendar marks override the weekday set in both directions: the 12th and 13th are a Thursday and
// a Friday taken out, the 14th is a Saturday put in. June 2025 begins on a Sunday, so the first
// working day is the 2nd.
TEST(MaintenanceCalendar, WorkingDaysAndDefaultDay) {
    const std::set<int> weekdays{1, 2, 3, 4, 5};
    Calendar cal{{"2025-06-12", "holiday"},
                 {"2025-06-13", "day_off"},
                 {"2025-06-14", "workday"},
                 {"2025-06-11", "short"}};
    auto days = working_days("2025-06", weekdays, cal);
    EXPECT_EQ(days.front(), "2025-06-02");
    EXPECT_EQ(std::count(days.begin(), days.end(), "2025-06-12"), 0);
    EXPECT_EQ(std::count(days.begin(), days.end(), "2025-06-13"), 0);
    EXPECT_EQ(std::count(days.begin(), days.end(), "2025-06-14"), 1);  // a worked Saturday
    EXPECT_EQ(std::count(days.begin(), days.end(), "2025-06-11"), 1);  // short, still working
    // January 2026 begins with holidays; a rule that does not avoid weekends takes the 1st.
    EXPECT_EQ(default_day("2026-01", true, weekdays, builtin_calendar()), "2026-01-12");
    EXPECT_EQ(default_day("2026-01", false, weekdays, builtin_calendar()), "2026-01-01");
}

// Builds lifts for the layout tests from pairs of house and lift count. {"a", 2} gives ids a-0 and
// a-1 with the same object_order, and the next house gets the following one. The explicit order
// fields let the layout sort its input and so not depend on the order of the vector.
std::vector<LayoutLift> houses(std::initializer_list<std::pair<const char*, int>> list,
                               const char* mechanic = "m1") {
    std::vector<LayoutLift> out;
    int order = 0;
    for (const auto& [object, count] : list) {
        for (int i = 0; i < count; ++i) {
            LayoutLift l;
            l.lift_id = std::string(object) + "-" + std::to_string(i);
            l.object_id = object;
            l.mechanic_id = mechanic;
            l.object_order = order;
            l.lift_order = i;
            out.push_back(l);
        }
        ++order;
    }
    return out;
}

TEST(MaintenanceLayout, NormHousesTogetherAndOnlyFromToday) {
    const std::vector<std::string> days{"2025-06-09", "2025-06-10", "2025-06-11", "2025-06-16"};
    auto lifts = houses({{"a", 2}, {"b", 1}, {"c", 1}, {"d", 3}});
    // Today is the 10th and the norm is two lifts a day for an engineer.
    auto placed = lay_out(lifts, days, "2025-06-10", 2);
    // The 9th is past; house a fills the 10th, b and c share the 11th, d (over the norm) takes
    // the next free day and spills over: the 16th gets two, the third goes to the least loaded.
    EXPECT_EQ(placed["a-0"], "2025-06-10");
    EXPECT_EQ(placed["a-1"], "2025-06-10");
    EXPECT_EQ(placed["b-0"], "2025-06-11");
    EXPECT_EQ(placed["c-0"], "2025-06-11");
    EXPECT_EQ(placed["d-0"], "2025-06-16");
    EXPECT_EQ(placed["d-1"], "2025-06-16");
    // All 2 + 1 + 1 + 3 = 7 lifts must have a day. The day of d-2 is not pinned: by then each of
    // the three open days holds two lifts, so only its presence and the lower bound are checked.
    EXPECT_EQ(placed.size(), lifts.size());
    for (const auto& [id, day] : placed) EXPECT_GE(day, "2025-06-10") << id;
    // Deterministic: the same input in another order gives the same days.
    std::vector<LayoutLift> reversed(lifts.rbegin(), lifts.rend());
    EXPECT_EQ(lay_out(reversed, days, "2025-06-10", 2), placed);
}

TEST(MaintenanceLayout, MovedAndPastDaysStayAndCountTowardsTheLoad) {
    const std::vector<std::string> days{"2025-06-10", "2025-06-11"};
    auto lifts = houses({{"a", 1}, {"b", 1}, {"c", 1}});
    // A shifted lift was moved by hand to its day and keeps it, using up the norm of one on the
    // 10th.
    lifts[0].shifted = true;
    lifts[0].current = "2025-06-10";
    // The 2nd is before today and not among the offered days, yet the lift stays there and takes
    // no room on the 10th or 11th.
    lifts[1].current = "2025-06-02";  // already past
    auto placed = lay_out(lifts, days, "2025-06-10", 1);
    EXPECT_EQ(placed["a-0"], "2025-06-10");
    EXPECT_EQ(placed["b-0"], "2025-06-02");
    EXPECT_EQ(placed["c-0"], "2025-06-11");  // the 10th is full with the moved lift
    // Two engineers have their own norms on the same day.
    auto two = houses({{"x", 1}});
    // Load is counted per mechanic, so m1 and m2 can each fill the 10th at a norm of one.
    auto other = houses({{"y", 1}}, "m2");
    two.insert(two.end(), other.begin(), other.end());
    auto both = lay_out(two, days, "2025-06-10", 1);
    EXPECT_EQ(both["x-0"], "2025-06-10");
    EXPECT_EQ(both["y-0"], "2025-06-10");
}

// The refusal depends on the order of the checks. Voiding comes first, even for a planned record.
// For a completed one, going back to planned, closing again or editing the report, and changing
// the date each have their own message. An empty "to" means that the change does not touch the
// status, and an empty refusal means that it is allowed.
TEST(MaintenanceRecords, PatchRefusals) {
    using Fields = std::set<std::string>;
    struct Case {
        const char* status;
        bool voided;
        std::optional<std::string> to;
        Fields fields;
        std::optional<std::string> refusal;
    } cases[] = {
        {"planned", false, "completed", {"status", "report"}, std::nullopt},
        {"planned", false, std::nullopt, {"date", "workType"}, std::nullopt},
        {"completed", false, "completed", {"status"}, "record already closed"},
        {"completed", false, std::nullopt, {"report"}, "record already closed"},
        {"completed", false, std::nullopt, {"date"}, "only a planned record can be changed"},
        {"completed", false, "planned", {"status"}, "cannot return to planned"},
        {"voided", true, "completed", {"status"}, "record voided"},
        {"planned", true, std::nullopt, {"report"}, "record voided"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(patch_refusal(c.status, c.voided, c.to, c.fields), c.refusal) << "case " << i;
    }
}

}  // namespace
