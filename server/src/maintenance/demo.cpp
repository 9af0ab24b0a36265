// The demo company's plan: annual cycles on most lifts (one house without a cycle), the houses
// pinned to the demo engineers (one house unpinned), and last month's completed records.
#include "accounts/company_time.hpp"
#include "maintenance/area.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

// The order of the steps matters. The cycles go in first, because the query for last month's
// records joins them and the next service dates are worked out from them at the end.
void seed_demo(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    const auto today = accounts::local_date(now, accounts::company_time_zone(c, demo.company_id));
    // Taken from the company's local date, so near midnight the month is the one the company sees,
    // not the one in UTC.
    const auto this_month = period_of(today);
    // The demo fleet has kept its cycles since January 2024, so any month a flow pins is covered.
    const std::string started = "2024-01-01";
    std::vector<std::pair<std::string, std::string>> houses;  // id, title
    for (const auto& row : c.query("SELECT id, title FROM objects WHERE company_id = ? "
                                   "ORDER BY position, id",
                                   {demo.company_id}))
        houses.emplace_back(row.text("id"), row.text("title"));
    // The order of the two roles decides the indexes used below: the first entry is the mechanic
    // when there is one, the last is the senior mechanic. With only one of them present, both
    // indexes reach the same person.
    std::vector<std::int64_t> mechanics;
    for (const char* role : {"mechanic", "senior_mechanic"})
        if (auto it = demo.users_by_role.find(role); it != demo.users_by_role.end())
            mechanics.push_back(it->second);

    // Spreads the annual work over the year by house index: houses 0, 1, 2 and 4 get months 3, 6,
    // 9 and 12, and house 5 starts again at 3. Index 3 is skipped below, so month 11 first appears
    // at house 8.
    const int annual_months[] = {3, 6, 9, 11, 12};
    for (std::size_t h = 0; h < houses.size(); ++h) {
        const auto& [object_id, title] = houses[h];
        // The fourth house has no cycle yet; the last one has no engineer.
        if (h != 3) {
            auto anchor = anchor_for_annual_month(annual_months[h % 5], today);
            for (const auto& lift : c.query("SELECT id FROM lifts WHERE company_id = ? AND "
                                            "object_id = ? ORDER BY position",
                                            {demo.company_id, object_id}))
                c.execute(
                    "INSERT INTO maintenance_regimes (company_id, lift_id, effective_from, "
                    "anchor_date, source, avoid_weekend, created_at) VALUES (?, ?, ?, ?, ?, 1, ?)",
                    {demo.company_id, lift.text("id"), started, anchor, std::string("house"), now});
        }
        // With six houses, 0 to 2 go to the first engineer, 3 and 4 to the last one, and 5 stays
        // unpinned. A company with a single house gets no pin at all.
        if (h + 1 < houses.size() && !mechanics.empty())
            c.execute(
                "INSERT INTO maintenance_assignments (company_id, object_id, mechanic_id, "
                "assigned_at) VALUES (?, ?, ?, ?)",
                {demo.company_id, object_id, mechanics[h < 3 ? 0 : mechanics.size() - 1], now});
    }

    // Last month's work of the first house, done by the first engineer.
    if (!houses.empty() && !mechanics.empty()) {
        // House 0 is one of those given a cycle above, so its lifts have an anchor to join.
        const auto last_month = add_months(this_month, -1);
        auto name = c.query_one("SELECT full_name FROM users WHERE id = ?", {mechanics[0]});
        // An empty name stands in when the user row is missing, so the records are still written.
        const auto performer = name ? name->text("full_name") : std::string();
        int day = 10;
        // The join gives one row per lift as long as each lift has a single regime version, which
        // is what the loop above inserts.
        for (const auto& lift :
             c.query("SELECT l.id, l.location, l.factory_number, r.anchor_date FROM lifts l "
                     "JOIN maintenance_regimes r ON r.lift_id = l.id WHERE l.company_id = ? AND "
                     "l.object_id = ? ORDER BY l.position",
                     {demo.company_id, houses[0].first})) {
            // The kind of work follows from the lift's own anchor, so the record matches what the
            // plan shows for that month.
            auto kind = plan_kind(lift.text("anchor_date"), last_month);
            // Starting at 10 keeps the day at two digits without padding: the first lift gets day
            // 10, the second 11, and so on.
            auto date = last_month + "-" + std::to_string(day++);
            // The work type is built by planned_work_type, the same function next_services uses to
            // recognise completed work. Free text here would not be matched to the plan.
            insert_record(c, now, demo.company_id,
                          json::object{{"liftId", lift.text("id")},
                                       {"liftName", lift.text("location") + " · №" +
                                                        lift.text("factory_number")},
                                       {"workType", planned_work_type(kind.slug, kind.name)},
                                       {"date", date},
                                       {"period", last_month},
                                       {"status", "completed"},
                                       {"performerId", std::to_string(mechanics[0])},
                                       {"performerName", performer},
                                       {"creatorId", std::to_string(mechanics[0])},
                                       {"creatorName", performer},
                                       {"report", "Работы выполнены по перечню " + kind.name},
                                       {"signedAt", iso8601(now)}});
        }
    }

    // Only the company is filled in; this caller stands for the seed itself, not for a signed-in
    // user.
    Caller seeder;
    seeder.company_id = demo.company_id;
    refresh_next_dates(c, seeder, today, load_fleet(c, seeder));

    // A profile that already exists is kept as it is, because the conflict clause skips the
    // insert.
    c.execute(
        "INSERT INTO org_profiles (company_id, legal_name, signatories) VALUES (?, ?, ?) "
        "ON CONFLICT (company_id) DO NOTHING",
        {demo.company_id, "ООО «" + demo.company_name + "»",
         json::serialize(
             json::object{{"operation", json::object{{"fullName", "Соколов Игорь Петрович"},
                                                     {"position", "Главный инженер"}}},
                          {"maintenance", json::object{{"fullName", "Белова Марина Сергеевна"},
                                                       {"position", "Начальник участка"}}}})});
}

}  // namespace orvex::maintenance
