// Moving a month's work to another day, skipping it for the month, and handing it to another
// engineer without changing its day.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "objects/register.hpp"

#include <array>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// The request's reason is compared with these texts exactly, so rewording one here rejects clients
// that still send the old wording.
constexpr std::array kReasons{"Нет доступа", "Авария", "Согласовано с УК", "Механик недоступен",
                              "Другая причина"};
constexpr std::size_t kMaxLifts = 200;

constexpr const char* kLiftSql = "SELECT object_id FROM lifts WHERE company_id = ? AND id = ?";
// Setting shifted to 1 is what protects the day later: the month layout's upsert leaves such rows
// alone.
constexpr const char* kMoveSql =
    "INSERT INTO maintenance_plan_days (company_id, lift_id, period, produces, planned_date, "
    "shifted, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?) "
    "ON CONFLICT (company_id, lift_id, period, produces) DO UPDATE SET planned_date = "
    "excluded.planned_date, shifted = 1, updated_at = excluded.updated_at";
// On an existing row the planned day is kept and just the skip and its reason are set. The bound
// day matters when the row is new.
constexpr const char* kDropSql =
    "INSERT INTO maintenance_plan_days (company_id, lift_id, period, produces, planned_date, "
    "dropped, reason, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?) "
    "ON CONFLICT (company_id, lift_id, period, produces) DO UPDATE SET dropped = 1, reason = "
    "excluded.reason, updated_at = excluded.updated_at";
// Changes the mechanic alone on an existing row. The day and the shifted flag stay, so handing
// work over doesn't pin its day against a later layout.
constexpr const char* kHandSql =
    "INSERT INTO maintenance_plan_days (company_id, lift_id, period, produces, planned_date, "
    "mechanic_id, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (company_id, lift_id, period, produces) DO UPDATE SET mechanic_id = "
    "excluded.mechanic_id, updated_at = excluded.updated_at";
constexpr const char* kDoneSql =
    "SELECT 1 FROM maintenance_records WHERE company_id = ? AND lift_id = ? AND period = ? "
    "AND work_type = ? AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";

// A missing period becomes an empty string and goes through the same check as a malformed one.
std::string valid_period_of(const http::Body& body) {
    auto period = body.text(fields::period).value_or("");
    if (!valid_period(period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    return period;
}

// The raw array is measured before the ids are read, so an oversized list gets its own message:
// 200 entries pass, 201 are refused. A missing or empty list is refused as well.
std::vector<std::string> lift_ids(const http::Body& body) {
    if (body.json().contains("assetIds") && body.json().at("assetIds").is_array() &&
        body.json().at("assetIds").as_array().size() > kMaxLifts)
        throw http::bad_request("too many records per request (at most 200 lifts)",
                                "Слишком много записей за один раз");
    auto ids = body.ids(fields::asset_ids).value_or(std::vector<std::string>{});
    if (ids.empty())
        throw http::bad_request("invalid assetIds: a list of lift ids",
                                "Проверьте введенные данные");
    return ids;
}

// 404 "unknown asset" for another company's or an unknown lift, 403 outside the scope.
std::string require_asset(db::Connection& c, const Caller& who, const std::string& id) {
    auto row = c.query_one(kLiftSql, {who.company_id, id});
    if (!row) throw http::ApiError(404, "unknown asset", "Лифт не найден");
    objects::require_lift(c, who, id);
    // assign_work compares this object id to keep a request within one house; shift_work calls the
    // method just for its checks.
    return row->text("object_id");
}

}  // namespace

// Takes two request forms: a scope with a list of lifts, or a single assetId with a reason. The
// whole request is validated first, then each lift is handled in turn and gets its own entry in
// the result.
json::array shift_work(Context& ctx, const Caller& who, const json::object& object) {
    const auto today = today_of(ctx, who);
    auto& c = ctx.conn();
    const http::Body body(object);
    const auto period = valid_period_of(body);
    const auto produces = body.choice(fields::produces).value_or("maintenance");
    std::vector<std::string> lifts;
    std::string reason;
    // The scope form carries no reason and can't skip work; its drop flag is ignored below.
    const bool visit_form = body.given("scope");
    if (visit_form) {
        auto scope = body.object(fields::scope);
        lifts = lift_ids(*scope);
    } else {
        auto id = body.text(fields::asset_id);
        if (!id) throw http::bad_request("invalid assetId", "Проверьте введенные данные");
        lifts.push_back(*id);
        reason = body.text(fields::reason).value_or("");
        // The single form needs a listed reason for a move as well as for a skip, though just the
        // skip writes it to the row.
        if (std::find(kReasons.begin(), kReasons.end(), reason) == kReasons.end())
            throw http::bad_request("invalid reason", "Выберите причину");
    }
    const bool drop = !visit_form && body.flag("drop");
    const auto shifted_to = body.date(fields::shifted_to).value_or("");
    // A skip needs no target day, so shiftedTo isn't checked for it.
    if (!drop) {
        if (shifted_to.empty())
            throw http::bad_request("invalid shiftedTo: YYYY-MM-DD", "Проверьте введенные данные");
        if (period_of(shifted_to) != period)
            throw http::bad_request("shiftedTo must stay inside the month", "Только внутри месяца");
        // YYYY-MM-DD strings compare in date order. Together with the month check this rules out
        // moving work of a past month: if today is 2024-05-10, every April day is before today and
        // every May day is outside period 2024-04.
        if (shifted_to < today)
            throw http::bad_request("shiftedTo not before today",
                                    "Перенос только вперед — не раньше сегодня.");
    }
    // A planner may move or skip the work of any mechanic. Holders of the own-plan right may move
    // just work assigned to them, which is checked per lift in the loop because the mechanic is
    // known only from the occurrence.
    const bool planner = who.can("maintenance.plan");
    if (!planner && !who.can("maintenance.plan.own")) throw http::forbidden();
    if (!planner && drop)
        throw http::forbidden("forbidden: plan.own moves the date only",
                              "Своим правом можно перенести только дату");

    // All lifts are checked before the first write, so one unknown or out-of-scope id refuses the
    // whole request.
    for (const auto& id : lifts) require_asset(c, who, id);
    FleetFilter all;
    auto fleet = load_fleet(c, who, all);
    std::vector<FleetLift> chosen;
    // Narrowing the fleet first limits both the occurrences and the later refresh to the requested
    // lifts.
    for (const auto& l : fleet)
        if (std::find(lifts.begin(), lifts.end(), l.id) != lifts.end()) chosen.push_back(l);
    auto settings = load_settings(c, who.company_id);
    auto work = occurrences(c, who, chosen, period, settings);

    json::array results;
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    bool changed = false;
    // Lifts with no work in the month or with completed work get an entry with a reason and don't
    // stop the others. Someone else's work throws instead, which leaves the loop before the
    // commit, so moves made for earlier lifts aren't committed.
    for (const auto& id : lifts) {
        const Occurrence* o = nullptr;
        for (const auto& w : work)
            if (w.asset_id == id && w.produces == produces) o = &w;
        if (!o) {
            results.push_back(json::object{{"assetId", id}, {"reason", "no occurrence"}});
            continue;
        }
        if (!planner && o->mechanic_id != who.user_key())
            throw http::forbidden("forbidden: own visit only", "Только свой выезд");
        if (produces == "maintenance" &&
            c.query_one(kDoneSql, {who.company_id, id, period,
                                   planned_work_type(o->plan_slug, o->plan_name)})) {
            results.push_back(json::object{{"assetId", id}, {"reason", "already completed"}});
            continue;
        }
        // The lift's inspection of the month goes with its maintenance: moved or skipped too.
        std::vector<const Occurrence*> moving{o};
        // The link goes one way: a request for the inspection alone leaves the maintenance where
        // it is.
        if (produces == "maintenance")
            for (const auto& w : work)
                if (w.asset_id == id && w.produces == "inspection") moving.push_back(&w);
        for (const auto* m : moving) {
            // A skip passes each work's own day, so an inspection planned apart from the
            // maintenance keeps its date. A move puts both on the same target day.
            if (drop)
                c.execute(kDropSql,
                          {who.company_id, id, period, m->produces, m->date, reason, now});
            else
                c.execute(kMoveSql, {who.company_id, id, period, m->produces, shifted_to, now});
        }
        changed = true;
        results.push_back(json::object{{"assetId", id}});
    }
    // Left out when every lift was refused with a reason, as no planned day has changed then.
    if (changed) refresh_next_dates(c, who, today, chosen);
    tx.commit();
    return results;
}

// Hands all the month's work of the listed lifts to one mechanic, inspections included, and
// requires the lifts to share a house.
void assign_work(Context& ctx, const Caller& who, const json::object& object) {
    auto& c = ctx.conn();
    const http::Body body(object);
    const auto period = valid_period_of(body);
    const auto mechanic = body.text(fields::mechanic_id).value_or("");
    // The mechanic is looked up within the caller's company, so another company's id counts as
    // unknown.
    if (mechanic.empty() || !mechanic_name(c, who.company_id, mechanic))
        throw http::ApiError(422, "unknown mechanic", "Механик не найден");
    auto lifts = lift_ids(body);
    const auto object_id = body.text(fields::object_id).value_or("");
    if (!object_id.empty()) objects::require_object(c, who, object_id);
    // objectId is optional, so the houses are collected as well. Without it, lifts from houses A
    // and A leave one entry and pass, while A and B leave two and are refused; with it, the first
    // lift from another house already fails.
    std::set<std::string> houses;
    for (const auto& id : lifts) {
        auto house = require_asset(c, who, id);
        if (!object_id.empty() && house != object_id)
            throw http::bad_request("lifts must belong to the object",
                                    "Лифты должны относиться к этому дому");
        houses.insert(house);
    }
    if (houses.size() > 1)
        throw http::bad_request("lifts must belong to one object",
                                "Лифты должны быть из одного дома");
    auto fleet = load_fleet(c, who);
    std::vector<FleetLift> chosen;
    for (const auto& l : fleet)
        if (std::find(lifts.begin(), lifts.end(), l.id) != lifts.end()) chosen.push_back(l);
    // Not filtered by produces, so maintenance and inspection each get a row below. A lift without
    // work in the month adds nothing and raises no error.
    auto work = occurrences(c, who, chosen, period, load_settings(c, who.company_id));
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    // The day stays as it is: the row keeps (or takes) the work's current day.
    for (const auto& o : work)
        c.execute(kHandSql, {who.company_id, o.asset_id, period, o.produces, o.date,
                             std::stoll(mechanic), now});
    // Next service dates aren't refreshed here, because the rows written above change the mechanic
    // and not the day.
    tx.commit();
}

}  // namespace orvex::maintenance
