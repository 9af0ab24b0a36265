// The regime of every lift: which month is its annual service, in versions by the month from
// which they are in force; previews and applications of a regime rule.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

constexpr const char* kLiftExistsSql =
    "SELECT object_id FROM lifts WHERE company_id = ? AND id = ?";
// A lift has at most one version for each effective_from. Applying a second rule for the same
// month overwrites the row, anchor and source included, while a rule for another month adds a row
// beside it.
constexpr const char* kUpsertVersionSql =
    "INSERT INTO maintenance_regimes (company_id, lift_id, effective_from, anchor_date, source, "
    "avoid_weekend, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (company_id, lift_id, effective_from) DO UPDATE SET anchor_date = "
    "excluded.anchor_date, source = excluded.source, avoid_weekend = excluded.avoid_weekend, "
    "created_at = excluded.created_at";

http::ApiError unknown_asset() { return http::ApiError(404, "unknown asset", "Лифт не найден"); }
http::ApiError empty_selector() {
    return http::ApiError(400,
                          "selector is empty: scope needs exactly one of all, objectIds, "
                          "assetIds",
                          "Не выбрано, к чему применять график");
}

// The one id of a scope member holding a list of one id.
std::string single_id(const json::value& v) {
    // Exactly one id is accepted, as text or as an integer: ["17"] and [17] both give "17", while
    // [], ["a", "b"], [""] and [1.5] are refused as an empty selector.
    if (!v.is_array() || v.as_array().size() != 1) throw empty_selector();
    const auto& id = v.as_array()[0];
    if (id.is_string() && !id.as_string().empty()) return std::string(id.as_string());
    if (id.is_int64()) return std::to_string(id.as_int64());
    throw empty_selector();
}

// The walk returns the start of the first version in list order that has an anchor, so this is the
// earliest one only while the versions are sorted by effective_from. A lift that was never
// anchored gives nullopt.
std::optional<std::string> journal_started_on(const FleetLift& lift) {
    for (const auto& v : lift.versions)
        if (v.anchor) return v.effective_from;
    return std::nullopt;
}

}  // namespace

json::object regime_answer(db::Connection& c, const Caller& who, const std::string& today,
                           const std::optional<std::string>& asset_id) {
    FleetFilter filter;
    if (asset_id) {
        if (!c.query_one(kLiftExistsSql, {who.company_id, *asset_id})) throw unknown_asset();
        objects::require_lift(c, who, *asset_id);
        filter.lift_id = asset_id;
    }
    auto fleet = load_fleet(c, who, filter);
    auto settings = load_settings(c, who.company_id);
    auto next = next_services(c, who, today, fleet, settings);
    const auto period = period_of(today);
    json::array assets;
    std::int64_t anchored = 0;
    for (const auto& lift : fleet) {
        const auto* v = version_in_force(lift.versions, period);
        // A version can be in force without an anchor, and there may be no version at all. With no
        // version the row falls back to source "fleet" and avoidWeekend true. With no anchor
        // anchorDate is an empty string, unlike nextDate, which is null when missing.
        const bool has_anchor = v && v->anchor;
        if (has_anchor) ++anchored;
        auto it = next.find(lift.id);
        auto started = journal_started_on(lift);
        assets.push_back(json::object{
            {"assetId", lift.id},
            {"objectId", lift.object_id},
            {"anchorDate", has_anchor ? *v->anchor : std::string()},
            {"source", v ? v->source : std::string("fleet")},
            {"dayRule", json::object{{"avoidWeekend", v ? v->avoid_weekend : true}}},
            {"nextDate", it != next.end() ? json::value(it->second.date) : json::value(nullptr)},
            {"nextPlanName",
             it != next.end() ? json::value(it->second.plan_name) : json::value(nullptr)},
            {"name", lift_name(lift)},
            {"location", lift.location},
            {"modelName", lift.model_name},
            {"capacity", lift.capacity},
            {"registrationNumber", lift.registration_number},
            {"journalStartedOn", started ? json::value(*started) : json::value(nullptr)},
        });
    }
    const auto count = static_cast<std::int64_t>(assets.size());
    return json::object{{"assets", std::move(assets)},
                        {"counts", json::object{{"assets", count}, {"anchored", anchored}}}};
}

// Preview and application share one path up to the count of changed lifts, so both validate and
// skip alike; only an application that changes something opens the transaction. An empty fleet is
// an error for a preview but a plain answer with zero assets for an application.
json::object apply_regime(Context& ctx, const Caller& who, const json::object& body, bool preview) {
    const auto today = today_of(ctx, who);
    auto& c = ctx.conn();
    // scope: exactly one member
    const auto* scope = body.if_contains("scope");
    if (!scope || !scope->is_object() || scope->as_object().size() != 1) throw empty_selector();
    const auto& member = *scope->as_object().begin();
    FleetFilter filter;
    bool fleet_scope = false;
    if (member.key() == "all") {
        if (!member.value().is_bool() || !member.value().as_bool()) throw empty_selector();
        fleet_scope = true;
    } else if (member.key() == "objectIds") {
        auto id = single_id(member.value());
        objects::require_object(c, who, id);
        filter.object_id = id;
    } else if (member.key() == "assetIds") {
        auto id = single_id(member.value());
        if (!c.query_one(kLiftExistsSql, {who.company_id, id})) throw unknown_asset();
        objects::require_lift(c, who, id);
        filter.lift_id = id;
    } else {
        throw empty_selector();
    }

    const http::Body in(body);
    RegimeRule rule;
    // A body without an anchor object acts like mode "keep": rule.anchor stays unset and the write
    // below carries the present anchor over. An anchor object without a mode is an error, as the
    // empty string matches neither mode.
    if (auto anchor = in.object(fields::anchor)) {
        auto mode = anchor->text(fields::anchor_mode).value_or("");
        if (mode == "date") {
            auto date = anchor->date(fields::anchor_date);
            if (!date) throw http::bad_request("invalid anchor date", "Проверьте введенные данные");
            // Only the month of the date counts: 2025-03-17 becomes the first day of 2025-03.
            rule.anchor = first_day(period_of(*date));
        } else if (mode != "keep") {
            throw http::bad_request("invalid anchor mode", "Проверьте введенные данные");
        }
    }
    if (auto day_rule = in.object(fields::day_rule))
        rule.avoid_weekend = day_rule->boolean(fields::avoid_weekend).value_or(true);
    rule.source = in.choice(fields::source).value_or("");
    if (rule.source.empty())
        throw http::bad_request("invalid source: fleet, house or lift",
                                "Проверьте введенные данные");
    // resetOwn counts only with the scope "all"; for one house or one lift it is ignored.
    rule.reset_own = fleet_scope && in.flag("resetOwn");

    const auto this_month = period_of(today);
    std::string effective = first_day(this_month);
    if (auto from = in.date(fields::effective_from)) {
        // Whole months are compared, so a past day of the current month still passes: with today
        // 2025-03-20, 2025-03-05 becomes the first day of March and is accepted, while 2025-02-28
        // is refused.
        effective = first_day(period_of(*from));
        // Months already begun or past keep the version that was then in force.
        if (period_of(effective) < this_month)
            throw http::bad_request("invalid effectiveFrom: not before this month",
                                    "Прошлые месяцы не меняются");
    }

    auto fleet = load_fleet(c, who, filter);
    if (preview && fleet.empty())
        throw http::ApiError(422, "nothing to preview", "Правило ничего не меняет");

    json::array skipped;
    std::vector<FleetLift> changed;
    for (const auto& lift : fleet) {
        // The rule is weighed against the version in force in the month it starts, not today. With
        // versions from January and June, a rule from July is compared with June's, even if it is
        // sent in March.
        const auto* current = version_in_force(lift.versions, period_of(effective));
        if (auto reason = regime_skip(current, rule)) {
            skipped.push_back(json::object{{"assetId", lift.id}, {"reason", *reason}});
            continue;
        }
        changed.push_back(lift);
    }
    const auto assets = static_cast<std::int64_t>(changed.size());
    if (!preview && !changed.empty()) {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        for (auto& lift : changed) {
            const auto* current = version_in_force(lift.versions, period_of(effective));
            // The upsert writes anchor_date each time, so a rule that keeps the anchor has to copy
            // it from the version in force. Otherwise the new version would have none and the lift
            // would lose its annual month.
            auto anchor = rule.anchor ? rule.anchor : (current ? current->anchor : std::nullopt);
            c.execute(kUpsertVersionSql,
                      {who.company_id, lift.id, effective,
                       anchor ? db::Value(*anchor) : db::Value(nullptr), rule.source,
                       std::int64_t{rule.avoid_weekend ? 1 : 0}, now});
        }
        // The fleet is loaded again because the one in hand still carries the versions read before
        // the upserts. This runs before the commit, so new versions and next dates are stored
        // together.
        refresh_next_dates(c, who, today, load_fleet(c, who, filter));
        tx.commit();
    }
    return json::object{{"assets", assets}, {"skipped", std::move(skipped)}};
}

}  // namespace orvex::maintenance
