// The month's schedule: laying a month out over working days and completing one occurrence.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "maintenance/workcal.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// A conflict with a row whose shifted is 1 changes nothing and raises no error, so a day moved by
// hand survives another layout even when the row changed after the occurrences were read. On other
// rows the conflict branch touches just the day and the timestamp, so a mechanic or a skip stored
// in the row is kept.
constexpr const char* kUpsertDaySql =
    "INSERT INTO maintenance_plan_days (company_id, lift_id, period, produces, planned_date, "
    "shifted, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?) "
    "ON CONFLICT (company_id, lift_id, period, produces) DO UPDATE SET planned_date = "
    "excluded.planned_date, updated_at = excluded.updated_at "
    "WHERE maintenance_plan_days.shifted = 0";
// One row per company and month: laying the same month out again just renews laid_out_at.
constexpr const char* kLaidOutSql =
    "INSERT INTO maintenance_months (company_id, period, laid_out_at) VALUES (?, ?, ?) "
    "ON CONFLICT (company_id, period) DO UPDATE SET laid_out_at = excluded.laid_out_at";
// Deleted and voided records don't count as done, so work whose record was voided can be completed
// again. The work type has to match too.
constexpr const char* kAlreadyDoneSql =
    "SELECT 1 FROM maintenance_records WHERE company_id = ? AND lift_id = ? AND period = ? "
    "AND work_type = ? AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";
constexpr const char* kDoneSql =
    "SELECT lift_id, work_type FROM maintenance_records WHERE company_id = ? AND period = ? "
    "AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";
constexpr const char* kLiftExistsSql = "SELECT 1 FROM lifts WHERE company_id = ? AND id = ?";

}  // namespace

// With dry_run the method returns counts per mechanic before the transaction starts and writes
// nothing. Otherwise it places the maintenance work, lets the inspections follow, stores the days
// and answers ok.
json::object lay_out_month(Context& ctx, const Caller& who, const std::string& period,
                           bool dry_run) {
    const auto today = today_of(ctx, who);
    if (!valid_period(period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    auto& c = ctx.conn();
    auto fleet = load_fleet(c, who);
    auto settings = load_settings(c, who.company_id);
    auto all = occurrences(c, who, fleet, period, settings);

    if (dry_run) {
        // Keyed by id, so two mechanics with the same name stay separate; the map also gives the
        // list a stable order by id.
        std::map<std::string, std::pair<std::string, std::int64_t>> per_mechanic;
        std::int64_t unassigned = 0, lifts = 0;
        for (const auto& o : all) {
            if (o.produces != "maintenance") continue;
            ++lifts;
            // A lift without a mechanic still counts in lifts. With 10 lifts, 3 of them
            // unassigned, the answer has lifts 10, unassigned 3, and the mechanics' counts add up
            // to 7.
            if (o.mechanic_id.empty()) {
                ++unassigned;
                continue;
            }
            auto& m = per_mechanic[o.mechanic_id];
            m.first = o.mechanic_name;
            ++m.second;
        }
        json::array mechanics;
        for (const auto& [id, m] : per_mechanic)
            mechanics.push_back(
                json::object{{"mechanicId", id}, {"name", m.first}, {"lifts", m.second}});
        return json::object{{"liftsPerDay", settings.lifts_per_day},
                            {"mechanics", std::move(mechanics)},
                            {"lifts", lifts},
                            {"unassigned", unassigned}};
    }

    // Read once for the whole month instead of once per lift. The work type is part of the key, so
    // a completed record of another type doesn't mark the planned work as done.
    std::set<std::pair<std::string, std::string>> done;  // lift, work type
    for (const auto& row : c.query(kDoneSql, {who.company_id, period}))
        done.insert({row.text("lift_id"), row.text("work_type")});
    std::vector<LayoutLift> input;
    std::map<std::string, const Occurrence*> inspections;
    for (const auto& o : all) {
        // Inspections stay out of the layout input, otherwise a lift with both works would be
        // placed twice. The map keeps pointers into `all`, which must not change while they are in
        // use.
        if (o.produces == "inspection") {
            inspections[o.asset_id] = &o;
            continue;
        }
        LayoutLift l;
        l.lift_id = o.asset_id;
        l.object_id = o.object_id;
        l.mechanic_id = o.mechanic_id;
        l.object_order = o.lift->object_order;
        l.lift_order = o.lift->lift_order;
        // Work already done keeps its day, like a manual move; a day only defaulted is free.
        const bool finished = done.count({o.asset_id, planned_work_type(o.plan_slug, o.plan_name)});
        // An empty current means the day is just a default, so the past-day check in the write
        // loop doesn't hold it. If today is the 10th, a stored 3rd stays, while a defaulted 3rd
        // gets the day lay_out chose.
        if (o.stored || finished) l.current = o.date;
        // The write loop skips lifts with this flag entirely, so the inspection of a finished or
        // hand-moved lift isn't placed either.
        l.shifted = o.shifted || finished;
        input.push_back(std::move(l));
    }
    auto calendar = calendar_days(c, first_day(period), last_day(period));
    auto days = working_days(period, settings.workdays, calendar);
    auto placed = lay_out(input, days, today, settings.lifts_per_day);

    // The days, the month's mark and the next service dates are committed together; the reading
    // and the layout come before.
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    // The laid-out day is the lift's next service when it is still ahead and not done.
    std::map<std::string, NextService> next;
    for (const auto& o : all) {
        if (o.produces != "maintenance") continue;
        // A lift that lay_out did not place falls back to its occurrence's own day. emplace keeps
        // the first entry, so a later maintenance occurrence of the same lift doesn't replace it.
        auto it = placed.find(o.asset_id);
        const auto& day = it != placed.end() ? it->second : o.date;
        if (day >= today &&
            !done.count({o.asset_id, planned_work_type(o.plan_slug, o.plan_name)}))
            next.emplace(o.asset_id, NextService{day, o.plan_name});
    }
    for (const auto& l : input) {
        auto it = placed.find(l.lift_id);
        if (it == placed.end() || l.shifted) continue;
        if (l.current && *l.current < today) continue;  // a past day stays as it was
        c.execute(kUpsertDaySql,
                  {who.company_id, l.lift_id, period, std::string("maintenance"), it->second, now});
        // The inspection goes on its lift's maintenance day, unless it was moved by hand.
        auto ins = inspections.find(l.lift_id);
        // A stored inspection day already in the past stays too. With today the 10th and
        // maintenance laid out on the 12th, an inspection stored for the 11th moves to the 12th,
        // and one stored for the 5th stays.
        if (ins != inspections.end() && !ins->second->shifted &&
            (!ins->second->stored || ins->second->date >= today))
            c.execute(kUpsertDaySql, {who.company_id, l.lift_id, period, std::string("inspection"),
                                      it->second, now});
    }
    // Written even when no day changed, since the mark records that the layout ran.
    c.execute(kLaidOutSql, {who.company_id, period, now});
    // Only for this month's and later layouts: an earlier month's days never come first.
    refresh_next_dates(
        c, who, today, fleet,
        period == period_of(today) ? std::move(next) : std::map<std::string, NextService>{});
    tx.commit();
    return json::object{{"ok", true}};
}

json::object complete_occurrence(Context& ctx, const Caller& who, const json::object& body) {
    const auto today = today_of(ctx, who);
    auto& c = ctx.conn();
    const http::Body in(body);
    const auto asset_id = in.text(fields::asset_id).value_or("");
    const auto period = in.text(fields::period).value_or("");
    const auto produces = in.choice(fields::produces).value_or("maintenance");
    // A missing produces counts as maintenance; an inspection can't be completed through this
    // method.
    if (produces != "maintenance")
        throw http::bad_request("invalid produces: maintenance", "Проверьте введенные данные");
    if (!valid_period(period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    // The lookup is bound to the caller's company, so another company's lift gets the same 404 as
    // an unknown one. It runs before the scope check, so that check sees just lifts that exist.
    if (asset_id.empty() || !c.query_one(kLiftExistsSql, {who.company_id, asset_id}))
        throw http::ApiError(404, "unknown asset", "Лифт не найден");
    objects::require_lift(c, who, asset_id);

    FleetFilter filter;
    filter.lift_id = asset_id;
    auto fleet = load_fleet(c, who, filter);
    auto settings = load_settings(c, who.company_id);
    // Points into `all` below, which has to stay unchanged until the record is built.
    const Occurrence* found = nullptr;
    auto all = occurrences(c, who, fleet, period, settings);
    for (const auto& o : all)
        if (o.produces == "maintenance") found = &o;
    if (!found)
        throw http::ApiError(404, "no occurrence of this lift in the period",
                             "В этом месяце работ по плану нет");
    // Completing the work of an engineer pinned to the object takes the right to complete any.
    const auto& pinned = found->mechanic_id;
    // Work without a mechanic may be completed by whoever passed the checks above. Pinned work
    // needs its own mechanic or one of the two wider rights.
    if (!pinned.empty() && pinned != who.user_key() && !who.can("maintenance.complete.any") &&
        !who.can("maintenance.update.any"))
        throw http::forbidden("forbidden", "Только свой выезд");

    const auto work_type = planned_work_type(found->plan_slug, found->plan_name);
    db::Transaction tx(c);
    // Checked in the same transaction as the insert, with the work type that the new record will
    // carry.
    if (c.query_one(kAlreadyDoneSql, {who.company_id, asset_id, period, work_type}))
        throw http::conflict("already completed", "Работа уже выполнена");
    const auto now = ctx.clock.now_ms();
    // date is the day of completion, period the month of the plan. May work closed on 2 June gets
    // a June date and period May, and since the done queries look at period, it counts for May.
    json::object record_fields{{"liftId", asset_id},         {"liftName", lift_name(*found->lift)},
                               {"workType", work_type},      {"date", today},
                               {"period", period},           {"status", "completed"},
                               {"performerId", who.user_key()}, {"performerName", who.user_name},
                               {"creatorId", who.user_key()},   {"creatorName", who.user_name},
                               {"signedAt", iso8601(now)}};
    if (auto report = in.text(fields::report)) record_fields["report"] = *report;
    // An empty list that was sent is stored as an empty array; a list that was not sent leaves the
    // field out.
    if (in.given("reportMediaUrls")) {
        json::array media;
        for (auto& m : in.texts(fields::media)) media.emplace_back(m);
        record_fields["reportMediaUrls"] = std::move(media);
    }
    auto record = insert_record(c, now, who.company_id, record_fields);
    // Runs after the insert so the new record is already there when the lift's next date is worked
    // out. The fleet holds just what the filter for this lift returned.
    refresh_next_dates(c, who, today, fleet);
    tx.commit();
    return json::object{{"records", json::array{std::move(record)}}};
}

}  // namespace orvex::maintenance
