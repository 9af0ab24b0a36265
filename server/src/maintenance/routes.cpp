// HTTP face of the maintenance plan: records, schedule, regime, plan settings and layout,
// pinning, the work calendar, and the test surface's switches. Each handler checks the caller
// and hands over to the operation of its resource.
#include "accounts/auth.hpp"
#include "http/errors.hpp"
#include "http/body.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "maintenance/inspections.hpp"
#include "maintenance/keys.hpp"
#include "maintenance/register_links.hpp"
#include "maintenance/visit_complete.hpp"
#include "maintenance/workcal.hpp"
#include "objects/register.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// A parameter that is absent and one sent empty read alike, so the handlers test for an empty
// string to tell that a filter was not given.
std::string query_text(const Request& req, const char* name) {
    auto v = req.query(name);
    return v ? *v : std::string();
}

// Empty pieces are dropped and nothing is trimmed: "a,,b," gives a and b, and an empty text gives
// an empty list. The last piece ends at the size of the text, so start then steps past that size
// and the loop stops.
std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

constexpr std::size_t kMaxAssignmentIds = 200;

}  // namespace

void register_maintenance_routes(Router& r, Context& ctx);

// The handlers keep ctx by reference, so it must outlive the router. Where a handler publishes a
// change, it does so after the operation has returned; an operation that throws therefore
// announces nothing.
void register_maintenance_routes(Router& r, Context& ctx) {
    using namespace maintenance;
    ctx.add_demo_seeder("maintenance", seed_demo);
    link_to_register(ctx);
    register_inspection_routes(r, ctx);
    register_key_routes(r, ctx);

    // ---- records
    r.add("GET", "/maintenance", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        return ok(list_records(ctx.conn(), who, req));
    });
    r.add("POST", "/maintenance", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.create");
        auto answer = create_record(ctx, who, req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        return created(answer);
    });
    r.add("PATCH", "/maintenance/{id}", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        auto answer = update_record(ctx, who, req.param("id"), req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        return ok(answer);
    });
    r.add("DELETE", "/maintenance", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        // Refused ids come back in a successful answer, so a client has to read refusedIds and
        // cannot take success as proof that all the records are gone.
        auto refused = delete_records(ctx, who, req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        return ok(json::object{{"refusedIds", std::move(refused)}});
    });

    // ---- schedule
    r.add("GET", "/maintenance/schedule", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        auto& c = ctx.conn();
        const auto period = query_text(req, "period");
        if (!valid_period(period))
            throw bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
        FleetFilter filter;
        if (auto object_id = query_text(req, "objectId"); !object_id.empty()) {
            objects::require_object(c, who, object_id);
            filter.object_id = object_id;
        }
        const auto produces = query_text(req, "produces");
        if (!produces.empty() && produces != "maintenance" && produces != "inspection")
            throw bad_request("invalid produces: maintenance or inspection",
                              "Проверьте введенные данные");
        const bool mine = query_text(req, "mine") == "1";
        auto fleet = load_fleet(c, who, filter);
        json::array out;
        // Filled by occurrences next to its result, so that the answer can also list what was
        // dropped from the plan, with the reason.
        std::vector<Dropped> skipped;
        for (const auto& o :
             occurrences(c, who, fleet, period, load_settings(c, who.company_id), &skipped)) {
            // Both filters act on the finished occurrences. The dropped list below is narrowed by
            // produces alone, so mine=1 does not shorten it.
            if (!produces.empty() && o.produces != produces) continue;
            if (mine && o.mechanic_id != who.user_key()) continue;
            out.push_back(occurrence_json(o));
        }
        json::array dropped;
        for (const auto& d : skipped)
            if (produces.empty() || d.produces == produces)
                dropped.push_back(json::object{{"assetId", d.asset_id},
                                               {"period", d.period},
                                               {"produces", d.produces},
                                               {"reason", d.reason}});
        return ok(json::object{{"occurrences", std::move(out)}, {"dropped", std::move(dropped)}});
    });
    r.add("GET", "/maintenance/visits", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        VisitFilter filter;
        filter.period = query_text(req, "period");
        if (auto m = query_text(req, "mechanicId"); !m.empty()) filter.mechanic_id = m;
        const auto unassigned = query_text(req, "unassigned");
        // Both "true" and "1" switch this on, while mine in the schedule accepts only "1".
        filter.unassigned = unassigned == "true" || unassigned == "1";
        return ok(visits_answer(ctx.conn(), who, filter));
    });
    r.add("POST", "/maintenance/visits/complete", [&ctx](Request& req) {
        auto who = caller_of(ctx, req);
        auto answer = complete_visit(ctx, who, req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        // complete_visit has to put an inspections array in its answer, even an empty one, because
        // it is read here without a check for its presence. The inspections side is notified only
        // when that array has entries.
        if (!answer.at("inspections").as_array().empty()) inspections_changed(ctx, who.company_id);
        return ok(answer);
    });
    r.add("POST", "/maintenance/schedule/complete", [&ctx](Request& req) {
        // The body is read before the caller is checked because produces decides which operation
        // runs and which right is asked for. Only the exact text "inspection" takes the first
        // branch; a missing or non-text value falls through to maintenance, which needs
        // maintenance.create.
        auto body = req.json_object();
        if (auto* p = body.if_contains("produces"); p && p->is_string() && *p == "inspection")
            return ok(complete_inspection_occurrence(ctx, caller_of(ctx, req), body));
        auto who = caller_of(ctx, req, "maintenance.create");
        auto answer = complete_occurrence(ctx, who, body);
        ctx.publish_change(who.company_id, "maintenance");
        return ok(answer);
    });
    r.add("POST", "/maintenance/schedule/shift", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        auto results = shift_work(ctx, who, req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        return ok(json::object{{"results", std::move(results)}});
    });
    r.add("POST", "/maintenance/schedule/assign", [&ctx](Request& req) {
        auto who = caller_of(ctx, req);
        // Either right is enough. caller_of is given at most one right to check, so the choice
        // between the two is made here.
        if (!who.can("maintenance.plan") && !who.can("maintenance.assign")) throw forbidden();
        assign_work(ctx, who, req.json_object());
        ctx.publish_change(who.company_id, "maintenance");
        return ok(json::object{{"ok", true}});
    });
    r.add("POST", "/maintenance/schedule/preview", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.plan");
        // The last argument selects the preview, which stores no versions, so there is no change
        // to publish. The apply route takes the same body and differs in that flag.
        return ok(apply_regime(ctx, who, req.json_object(), true));
    });
    r.add("POST", "/maintenance/schedule/apply", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.plan");
        auto answer = apply_regime(ctx, who, req.json_object(), false);
        ctx.publish_change(who.company_id, "maintenance");
        return ok(answer);
    });

    // ---- regime
    r.add("GET", "/maintenance/regime", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        auto asset = query_text(req, "assetId");
        // An absent or empty assetId becomes nullopt, and the answer then covers the fleet loaded
        // for the caller instead of one lift.
        return ok(regime_answer(ctx.conn(), who, today_of(ctx, who),
                                asset.empty() ? std::nullopt : std::optional<std::string>(asset)));
    });

    // ---- settings and layout
    r.add("GET", "/maintenance/plan/settings", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        return ok(settings_json(load_settings(ctx.conn(), who.company_id)));
    });
    r.add("PUT", "/maintenance/plan/settings", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.plan");
        return ok(settings_json(update_settings(ctx, who, req.json_object())));
    });
    r.add("POST", "/maintenance/plan/layout", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.plan");
        const Body body(req.json_object());
        auto period = body.text(fields::period).value_or("");
        // Leaving the field out means a dry run; only an explicit false counts as a change and is
        // published.
        bool dry_run = body.boolean(fields::dry_run).value_or(true);
        auto answer = lay_out_month(ctx, who, period, dry_run);
        if (!dry_run) ctx.publish_change(who.company_id, "maintenance");
        return ok(answer);
    });

    // ---- pinning
    r.add("GET", "/maintenance/assignment", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.view");
        auto ids = split_ids(query_text(req, "objectIds"));
        // The limit is checked after splitting, so repeated ids count each time and empty pieces
        // do not count.
        if (ids.size() > kMaxAssignmentIds)
            throw bad_request("too many objectIds (at most 200)", "Проверьте введенные данные");
        return ok(json::object{{"objects", assignment_rows(ctx.conn(), who, ids)}});
    });
    r.add("PUT", "/maintenance/assignment/objects/{objectId}", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "maintenance.assign");
        const Body body(req.json_object());
        auto mechanic = body.text(fields::mechanic_id);
        // When the body gives no mechanic id, pin_mechanic receives JSON null, so a missing field
        // is not refused at this point.
        pin_mechanic(ctx, who, req.param("objectId"),
                     mechanic ? json::value(*mechanic) : json::value(nullptr));
        ctx.publish_change(who.company_id, "maintenance");
        return ok(json::object{{"ok", true}});
    });

    // ---- work calendar
    r.add("GET", "/workcal/days", [&ctx](Request& req) {
        // The result is dropped: the call is made for its check of the caller, and no right of the
        // maintenance area is named. The calendar below is read without a company.
        accounts::caller_of(ctx, req);
        auto from = query_text(req, "from");
        auto to = query_text(req, "to");
        // Dates written as YYYY-MM-DD sort as text in calendar order, so plain string comparison
        // is enough here and in the range check below. Equal dates pass and give a range of one
        // day.
        if (!valid_date(from) || !valid_date(to) || to < from)
            throw bad_request("invalid from/to: dates YYYY-MM-DD", "Проверьте введенные данные");
        // At most a year: `to` no later than the same day of the next year.
        if (to > std::to_string(std::stoi(from.substr(0, 4)) + 1) + from.substr(4))
            throw bad_request("invalid range: at most a year", "Проверьте введенные данные");
        json::array days;
        for (const auto& [date, kind] : calendar_days(ctx.conn(), from, to))
            days.push_back(json::object{{"date", date}, {"kind", kind}});
        return ok(json::object{{"days", std::move(days)}});
    });

    // ---- test surface
    // {"company", fields of a record in any state}: a stored maintenance record.
    r.add_test_control("POST", "/maintenance/records", [&ctx](Request& req) {
        auto object = req.json_object();
        auto company = Body(object).required_text(fields::company);
        // The company says whose record this is and goes to insert_record as its own argument, so
        // it is taken out of the fields first.
        object.erase("company");
        auto& body = object;
        db::Transaction tx(ctx.conn());
        auto record = insert_record(ctx.conn(), ctx.clock.now_ms(), company, body);
        tx.commit();
        return ok(record);
    });
    // {"days": [{"date", "kind"}]} sets days of the work calendar; {"reset": true} clears them.
    r.add_test_control("POST", "/workcal", [&ctx](Request& req) {
        const Body body(req.json_object());
        auto& c = ctx.conn();
        // Clearing and setting share one transaction, so a bad day found late in the list ends the
        // request before anything is committed.
        db::Transaction tx(c);
        // Clearing comes before the inserts, so a request with both reset and days leaves just the
        // days it lists.
        if (body.flag("reset")) c.execute("DELETE FROM workcal_overrides");
        for (const auto& d : body.objects(fields::days)) {
            auto date = d.date(fields::date).value_or("");
            auto kind = d.text(fields::day_kind).value_or("");
            if (!valid_date(date) ||
                (kind != "workday" && kind != "short" && kind != "holiday" && kind != "day_off"))
                throw bad_request("invalid day", "date and kind");
            // A date that already has an override, or is listed twice, keeps one row with the last
            // kind given.
            c.execute(
                "INSERT INTO workcal_overrides (date, kind) VALUES (?, ?) "
                "ON CONFLICT (date) DO UPDATE SET kind = excluded.kind",
                {date, kind});
        }
        tx.commit();
        return ok(json::object{{"ok", true}});
    });
}

}  // namespace orvex
