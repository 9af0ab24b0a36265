// Visits of a month: the period's occurrences grouped by day, house and engineer, each work
// marked done when its completed record exists.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/inspections.hpp"

#include <tuple>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Deleted and voided records are left out, so a work whose only completed record is voided shows
// as open again. The parameters are bound in the order company, period.
constexpr const char* kDoneSql =
    "SELECT lift_id, work_type FROM maintenance_records WHERE company_id = ? AND period = ? "
    "AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";

// Falls back to the registration number, and gives an empty string when the lift has neither.
std::string display_number(const FleetLift& l) {
    return l.factory_number.empty() ? l.registration_number : l.factory_number;
}

}  // namespace

// One of the three rights is enough; without them visits_answer narrows the list to the caller's
// own visits.
bool sees_every_visit(const Caller& who) {
    return who.can("maintenance.plan") || who.can("maintenance.update.any") ||
           who.can("maintenance.complete.any");
}

json::object visits_answer(db::Connection& c, const Caller& who, const VisitFilter& filter) {
    if (!valid_period(filter.period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    std::optional<std::string> only = filter.mechanic_id;
    // Asking for unassigned works or for another engineer is refused, not quietly narrowed. With
    // no engineer given, or with the caller's own key, the filter becomes that key.
    if (!sees_every_visit(who)) {
        if (filter.unassigned || (only && *only != who.user_key()))
            throw http::forbidden("forbidden: own visits only", "Только свои выезды");
        only = who.user_key();
    }
    auto fleet = load_fleet(c, who);
    auto all = occurrences(c, who, fleet, filter.period, load_settings(c, who.company_id));
    std::set<std::pair<std::string, std::string>> done;  // lift, work type
    for (const auto& row : c.query(kDoneSql, {who.company_id, filter.period}))
        done.insert({row.text("lift_id"), row.text("work_type")});
    const auto inspected = inspected_lifts(c, who.company_id, filter.period);

    // Key: date, the object's register order, object, engineer.
    using Key = std::tuple<std::string, int, std::string, std::string>;
    std::map<Key, json::object> visits;
    std::set<std::string> unassigned_lifts;
    std::map<std::string, bool> lift_done;  // every work of the lift done
    std::int64_t works = 0;
    // Both filters run before anything is counted, so the counts at the end describe only the
    // works that are shown.
    for (const auto& o : all) {
        if (only && o.mechanic_id != *only) continue;
        if (filter.unassigned && !o.mechanic_id.empty()) continue;
        // A maintenance work needs a completed record of the same lift and work type. Other works
        // are matched by lift alone, so one inspection in the period marks all inspection works of
        // that lift as done.
        const bool is_done =
            o.produces == "maintenance"
                ? done.count({o.asset_id, planned_work_type(o.plan_slug, o.plan_name)}) > 0
                : inspected.count(o.asset_id) > 0;
        // operator[] makes an empty object for a new key, and that emptiness tells the first work
        // of a visit from later ones, which only add to "works".
        auto& v = visits[{o.date, o.lift->object_order, o.object_id, o.mechanic_id}];
        if (v.empty()) {
            v = json::object{{"date", o.date},
                             {"objectId", o.object_id},
                             {"objectTitle", o.lift->object_title},
                             {"objectAddress", o.lift->object_address},
                             {"mechanicId", o.mechanic_id},
                             {"mechanicName", o.mechanic_name},
                             {"works", json::array{}}};
        }
        v["works"].as_array().push_back(
            json::object{{"assetId", o.asset_id},
                         {"period", o.period},
                         {"produces", o.produces},
                         {"planName", o.plan_name},
                         {"planSlug", o.plan_slug},
                         {"done", is_done},
                         {"shifted", o.shifted},
                         {"reason", o.produces == "maintenance"
                                        ? "Плановое " + o.plan_name + " по годовому циклу"
                                        : std::string("Периодический осмотр")},
                         {"liftLocation", o.lift->location},
                         {"liftModel", o.lift->model_name},
                         {"liftNumber", display_number(*o.lift)}});
        ++works;
        // A set, so a lift with two unassigned works adds one here but two to `works`.
        if (o.mechanic_id.empty()) unassigned_lifts.insert(o.asset_id);
        // The first work sets the flag and later ones are ANDed in: done, open, done ends as
        // false, and the lift is not counted as done.
        auto [it, fresh] = lift_done.emplace(o.asset_id, is_done);
        if (!fresh) it->second = it->second && is_done;
    }
    json::array out;
    // The map is walked in key order, so visits come out by date, then register order, and no
    // further sort is needed.
    for (auto& [key, v] : visits) out.push_back(std::move(v));
    std::int64_t done_lifts = 0;
    for (const auto& [id, d] : lift_done) done_lifts += d ? 1 : 0;
    return json::object{{"visits", std::move(out)},
                        {"counts", json::object{{"unassigned", std::ssize(unassigned_lifts)},
                                                {"done", done_lifts},
                                                {"works", works}}}};
}

}  // namespace orvex::maintenance
