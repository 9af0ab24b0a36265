// Who is asking, the fleet as the plan sees it, the plan settings and the occurrences.
#include "accounts/company_time.hpp"
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "maintenance/workcal.hpp"
#include "objects/register.hpp"

#include <algorithm>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// This order is the one load_fleet returns. The ids break ties, so lifts with equal positions keep
// a stable order between requests.
constexpr const char* kFleetSql =
    "SELECT l.id, l.object_id, l.position AS lift_order, o.position AS object_order, l.location, "
    "l.model_name, l.registration_number, l.factory_number, l.capacity, l.next_service_date, "
    "o.title, o.address "
    "FROM lifts l JOIN objects o ON o.id = l.object_id "
    "WHERE l.company_id = ? AND l.decommissioned_at IS NULL "
    "ORDER BY o.position, o.id, l.position, l.id";
// Sorting by effective_from lets load_fleet append each lift's versions oldest first, which is how
// version_in_force receives them.
constexpr const char* kVersionsSql =
    "SELECT lift_id, effective_from, anchor_date, source, avoid_weekend FROM maintenance_regimes "
    "WHERE company_id = ? ORDER BY lift_id, effective_from";
constexpr const char* kPinnedSql =
    "SELECT a.object_id, a.mechanic_id, u.full_name FROM maintenance_assignments a "
    "JOIN users u ON u.id = a.mechanic_id WHERE a.company_id = ?";
constexpr const char* kSettingsSql =
    "SELECT lifts_per_day, workdays, plan_day, push_enabled, configured FROM maintenance_settings "
    "WHERE company_id = ?";
// Months without a layout time are left out here, so load_settings can read the time without a
// null check.
constexpr const char* kMonthsSql =
    "SELECT period, laid_out_at FROM maintenance_months WHERE company_id = ? AND laid_out_at IS "
    "NOT NULL ORDER BY period";
// The left join keeps plan days that name no engineer of their own; occurrences then falls back to
// the one pinned to the house.
constexpr const char* kPlanDaysSql =
    "SELECT d.lift_id, d.produces, d.planned_date, d.shifted, d.dropped, d.reason, d.mechanic_id, "
    "u.full_name AS mechanic_name FROM maintenance_plan_days d LEFT JOIN users u ON "
    "u.id = d.mechanic_id WHERE d.company_id = ? AND d.period = ?";
// Writes only the key and the time, leaving the other columns to the table's defaults.
constexpr const char* kEnsureSettingsSql =
    "INSERT INTO maintenance_settings (company_id, updated_at) VALUES (?, ?) "
    "ON CONFLICT (company_id) DO NOTHING";
// Deleted and voided records do not count as done, so voiding a completed record makes its work
// due again in next_services.
constexpr const char* kDoneSql =
    "SELECT lift_id, work_type FROM maintenance_records WHERE company_id = ? AND period = ? "
    "AND status = 'completed' AND deleted_at IS NULL AND voided_at IS NULL";

// The result is not empty for any input, so code that looks for a working day has at least one to
// find.
std::set<int> parse_workdays(const std::string& text) {
    std::set<int> out;
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    if (!ec && v.is_array())
        for (const auto& d : v.as_array())
            if (d.is_int64() && d.as_int64() >= 1 && d.as_int64() <= 7)
                out.insert(static_cast<int>(d.as_int64()));
    // Covers text that is not JSON, JSON that is not an array, and an array with nothing usable.
    // "[6,9]" gives just 6, while "[9]" falls back to days 1 to 5.
    if (out.empty()) out = {1, 2, 3, 4, 5};
    return out;
}

}  // namespace

// The module is required for every request that comes through here. An empty need asks for nothing
// beyond it.
Caller caller_of(Context& ctx, const http::Request& req, std::string_view need) {
    auto who = accounts::caller_of(ctx, req);
    who.require_module("maintenance");
    if (!need.empty()) who.require(need);
    return who;
}

// The day is the company's local one. Near midnight it can differ from the UTC date, which would
// shift what counts as overdue or as this month.
std::string today_of(Context& ctx, const Caller& who) {
    return accounts::local_date(ctx.clock.now_ms(),
                                accounts::company_time_zone(ctx.conn(), who.company_id));
}

// ---- settings

Settings load_settings(db::Connection& c, const std::string& company_id) {
    Settings s;
    // A company that has saved nothing has no row and keeps the defaults of Settings. Reading does
    // not create the row; update_settings does.
    if (auto row = c.query_one(kSettingsSql, {company_id})) {
        s.lifts_per_day = static_cast<int>(row->integer("lifts_per_day"));
        s.workdays = parse_workdays(row->text("workdays"));
        s.plan_day = static_cast<int>(row->integer("plan_day"));
        s.push_enabled = row->integer("push_enabled") != 0;
        s.configured = row->integer("configured") != 0;
    }
    // Laid-out months have their own table, so they are loaded even when the settings row is
    // absent.
    for (const auto& row : c.query(kMonthsSql, {company_id}))
        s.laid_out[row.text("period")] = row.integer("laid_out_at");
    return s;
}

// maxPlanDay is the constant limit, not a stored setting, sent so that a client can show the same
// bound update_settings enforces.
json::object settings_json(const Settings& s) {
    json::array days;
    for (int d : s.workdays) days.emplace_back(d);
    json::array months;
    for (const auto& [period, at] : s.laid_out)
        months.push_back(json::object{{"period", period}, {"laidOutAt", iso8601(at)}});
    return json::object{{"liftsPerDay", s.lifts_per_day}, {"workdays", std::move(days)},
                        {"planDay", s.plan_day},          {"maxPlanDay", kMaxPlanDay},
                        {"pushEnabled", s.push_enabled},  {"configured", s.configured},
                        {"months", std::move(months)}};
}

// A partial update: a field missing from the body keeps its stored value. Each accepted field
// becomes a column and value pair, and the pairs are written together in one transaction.
Settings update_settings(Context& ctx, const Caller& who, const json::object& object) {
    auto& c = ctx.conn();
    const http::Body body(object);
    // Everything is checked before anything is written.
    std::vector<std::pair<const char*, db::Value>> changes;
    if (auto v = body.integer(fields::lifts_per_day)) {
        if (*v < 1 || *v > 10)
            throw http::ApiError(400, "invalid liftsPerDay: a whole number from 1 to 10",
                                 "Норма — от 1 до 10 лифтов в день", {{"field", "liftsPerDay"}});
        changes.emplace_back("lifts_per_day", *v);
    }
    if (body.has("workdays")) {
        std::set<int> days;
        bool bad = false;
        for (const auto& d : body.ids(fields::workdays).value_or(std::vector<std::string>{})) {
            // The entries arrive as text, so a single character between 1 and 7 is the whole test;
            // "0", "10" and "" are refused. Subtracting '0' turns the character into its number,
            // so '3' becomes 3.
            if (d.size() != 1 || d[0] < '1' || d[0] > '7')
                bad = true;
            else
                days.insert(d[0] - '0');
        }
        // One bad entry refuses the whole list, so a typo cannot silently shorten the working
        // week.
        if (bad || days.empty())
            throw http::ApiError(400, "invalid workdays: at least one weekday from 1 to 7",
                                 "Выберите хотя бы один рабочий день", {{"field", "workdays"}});
        // The set has already sorted the days and dropped repeats: "3", "1", "3" is stored as
        // [1,3], the form parse_workdays reads back.
        json::array list;
        for (int d : days) list.emplace_back(d);
        changes.emplace_back("workdays", json::serialize(list));
    }
    if (auto v = body.integer(fields::plan_day)) {
        // The 28 in the messages is written out by hand, so it has to change together with
        // kMaxPlanDay.
        if (*v < 1 || *v > kMaxPlanDay)
            throw http::ApiError(400, "invalid planDay: a day from 1 to 28",
                                 "День плана — от 1 до 28", {{"field", "planDay"}});
        changes.emplace_back("plan_day", *v);
    }
    if (auto v = body.boolean(fields::push_enabled))
        changes.emplace_back("push_enabled", std::int64_t{*v ? 1 : 0});
    if (auto v = body.boolean(fields::configured))
        changes.emplace_back("configured", std::int64_t{*v ? 1 : 0});
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    // Must come before the updates: an UPDATE for a company without a row would change nothing and
    // report no error.
    c.execute(kEnsureSettingsSql, {who.company_id, now});
    for (auto& [column, value] : changes) {
        // Column names come from the fixed list above, never from the request.
        std::string sql = std::string("UPDATE maintenance_settings SET ") + column +
                          " = ?, updated_at = ? WHERE company_id = ?";
        // Runs once per changed column. The value, the time and the company are bound, and only
        // the column name is joined into the text.
        c.execute(sql, std::vector<db::Value>{value, now, who.company_id});
    }
    tx.commit();
    // Read back after the commit, so the answer also holds the untouched settings, the table's
    // defaults and the laid-out months.
    return load_settings(c, who.company_id);
}

// ---- fleet

std::string lift_name(const FleetLift& lift) {
    // The first non-empty of location, model and a generic word. The number after it prefers the
    // factory number over the registration one and is left off when both are empty. Location "A"
    // with factory number 123 gives "A · №123".
    std::string name = !lift.location.empty()     ? lift.location
                       : !lift.model_name.empty() ? lift.model_name
                                                  : std::string("Лифт");
    const auto& number =
        !lift.factory_number.empty() ? lift.factory_number : lift.registration_number;
    if (!number.empty()) name += " · №" + number;
    return name;
}

// Builds the lifts in three passes: the rows the caller may see, then their regime versions, then
// the engineer pinned to each house. The later passes only fill in lifts kept by the first.
std::vector<FleetLift> load_fleet(db::Connection& c, const Caller& who, const FleetFilter& f) {
    std::vector<FleetLift> out;
    for (const auto& row : c.query(kFleetSql, {who.company_id})) {
        auto object_id = row.text("object_id");
        // The scope check runs before the filters, so asking for a house or lift outside the
        // caller's scope gives an empty list, not an error.
        if (!who.sees_object(object_id)) continue;
        if (f.object_id && *f.object_id != object_id) continue;
        if (f.lift_id && *f.lift_id != row.text("id")) continue;
        FleetLift l;
        l.id = row.text("id");
        l.object_id = object_id;
        l.object_order = static_cast<int>(row.integer("object_order"));
        l.lift_order = static_cast<int>(row.integer("lift_order"));
        l.location = row.text("location");
        l.model_name = row.text("model_name");
        l.registration_number = row.text("registration_number");
        l.factory_number = row.text("factory_number");
        l.capacity = row.integer("capacity");
        l.next_service_date = row.opt_text("next_service_date");
        l.object_title = row.text("title");
        l.object_address = row.text("address");
        out.push_back(std::move(l));
    }
    std::map<std::string, FleetLift*> by_id;
    // These pointers point into out, so nothing may be added to it from here on: a reallocation
    // would leave them dangling.
    for (auto& l : out) by_id[l.id] = &l;
    for (const auto& row : c.query(kVersionsSql, {who.company_id})) {
        auto it = by_id.find(row.text("lift_id"));
        // The query reads the versions of the whole company, so those of decommissioned, filtered
        // or out-of-scope lifts are passed over here.
        if (it == by_id.end()) continue;
        RegimeVersion v;
        v.effective_from = row.text("effective_from");
        // A version may have no anchor. It still counts as a version, but occurrences gives the
        // lift no work while it is in force.
        v.anchor = row.opt_text("anchor_date");
        v.source = row.text("source");
        v.avoid_weekend = row.integer("avoid_weekend") != 0;
        it->second->versions.push_back(std::move(v));
    }
    // Keyed by house, because the pin belongs to the house; all lifts of one house get the same
    // engineer.
    std::map<std::string, std::pair<std::string, std::string>> pinned;
    for (const auto& row : c.query(kPinnedSql, {who.company_id}))
        pinned[row.text("object_id")] = {std::to_string(row.integer("mechanic_id")),
                                         row.text("full_name")};
    for (auto& l : out)
        if (auto it = pinned.find(l.object_id); it != pinned.end()) {
            l.mechanic_id = it->second.first;
            l.mechanic_name = it->second.second;
        }
    return out;
}

// ---- occurrences

std::vector<Occurrence> occurrences(db::Connection& c, const Caller& who,
                                    const std::vector<FleetLift>& fleet, const std::string& period,
                                    const Settings& settings, std::vector<Dropped>* dropped) {
    // One stored plan day: what was saved for a lift and a kind of work in this month, overriding
    // what the cycle would give.
    struct Day {
        std::string date;
        bool shifted = false;
        bool dropped = false;
        std::string reason, mechanic_id, mechanic_name;
    };
    // Keyed by lift and kind of work, so maintenance and inspection can be moved or dropped
    // separately.
    std::map<std::pair<std::string, std::string>, Day> days;
    for (const auto& row : c.query(kPlanDaysSql, {who.company_id, period}))
        days[{row.text("lift_id"), row.text("produces")}] = {
            row.text("planned_date"),
            row.integer("shifted") != 0,
            row.integer("dropped") != 0,
            row.text("reason"),
            row.is_null("mechanic_id") ? std::string() : std::to_string(row.integer("mechanic_id")),
            row.text("mechanic_name")};
    auto calendar = calendar_days(c, first_day(period), last_day(period));
    // Without a stored day the date depends only on the month, the settings and the weekend flag.
    // Two values therefore serve the whole fleet and are worked out once, before the loop.
    const auto fallback_avoiding = default_day(period, true, settings.workdays, calendar);
    const auto fallback_plain = default_day(period, false, settings.workdays, calendar);
    std::vector<Occurrence> out;
    // Each lift gives at most two occurrences, one for maintenance and one for inspection.
    out.reserve(fleet.size() * 2);
    for (const auto& lift : fleet) {
        const auto* v = version_in_force(lift.versions, period);
        // A lift gets no work for the month when no version is in force yet or the one in force
        // has no anchor.
        if (!v || !v->anchor) continue;
        const auto kind = plan_kind(*v->anchor, period);
        const auto& fallback = v->avoid_weekend ? fallback_avoiding : fallback_plain;
        // Looked up once per lift, because the inspection below may borrow its date.
        const auto maintenance_day = days.find({lift.id, "maintenance"});
        for (const char* produces : {"maintenance", "inspection"}) {
            Occurrence o;
            o.asset_id = lift.id;
            o.object_id = lift.object_id;
            o.period = period;
            o.produces = produces;
            // Points into the caller's fleet, so that vector has to outlive the returned
            // occurrences and must not be changed while they are used.
            o.lift = &lift;
            if (o.produces == "maintenance") {
                o.plan_name = kind.name;
                o.plan_slug = kind.slug;
            } else {
                o.plan_name = kInspectionName;
                o.plan_slug = kInspectionSlug;
            }
            // The engineer of the house is the default; one stored on the plan day replaces both
            // the id and the name further down.
            o.mechanic_id = lift.mechanic_id;
            o.mechanic_name = lift.mechanic_name;
            auto it = days.find({lift.id, produces});
            if (it != days.end() && it->second.dropped) {
                // Dropped work is left out of the result. The caller learns of it, with the
                // reason, only by passing a list to collect it.
                if (dropped) dropped->push_back({lift.id, period, produces, it->second.reason});
                continue;
            }
            if (it != days.end() && !it->second.mechanic_id.empty()) {
                o.mechanic_id = it->second.mechanic_id;
                o.mechanic_name = it->second.mechanic_name;
            }
            if (it != days.end()) {
                o.date = it->second.date;
                o.shifted = it->second.shifted;
                // Tells work with a saved plan day from work whose date was only calculated.
                o.stored = true;
            } else if (o.produces == "inspection" && maintenance_day != days.end()) {
                // So moving maintenance to the 14th takes the inspection along, until the
                // inspection has a plan day of its own.
                o.date = maintenance_day->second.date;  // on its lift's maintenance day
            } else {
                o.date = fallback;
            }
            out.push_back(std::move(o));
        }
    }
    return out;
}

json::object occurrence_json(const Occurrence& o) {
    // Without a lift the name, address and registration number are sent as empty text, while a
    // missing engineer is sent as null.
    return json::object{
        {"assetId", o.asset_id},
        {"objectId", o.object_id},
        {"period", o.period},
        {"date", o.date},
        {"produces", o.produces},
        {"planName", o.plan_name},
        {"planSlug", o.plan_slug},
        {"shifted", o.shifted},
        {"liftName", o.lift ? lift_name(*o.lift) : std::string()},
        {"objectAddress", o.lift ? o.lift->object_address : std::string()},
        {"registrationNumber", o.lift ? o.lift->registration_number : std::string()},
        {"mechanicId", !o.mechanic_id.empty() ? json::value(o.mechanic_id) : json::value(nullptr)},
        {"reason", o.produces == "maintenance" ? "Плановое " + o.plan_name + " по годовому циклу"
                                               : std::string("Периодический осмотр")}};
}

// Gives each lift its nearest maintenance that is not completed and not before today. A lift with
// nothing in the months searched is absent from the map.
std::map<std::string, NextService> next_services(db::Connection& c, const Caller& who,
                                                 const std::string& today,
                                                 const std::vector<FleetLift>& fleet,
                                                 const Settings& settings) {
    std::map<std::string, NextService> out;
    std::vector<FleetLift> open;
    // A lift without versions has no occurrences in any month, so keeping it would force the
    // search through all 13 months for nothing.
    for (const auto& l : fleet)
        if (!l.versions.empty()) open.push_back(l);
    // Most lifts find their next work this month or the next; the rest are looked up further.
    auto period = period_of(today);
    // Thirteen months are the current one and the twelve after it, so work done once a year is
    // found even if this year's is already past. From 2024-03-20 the search can reach 2025-03. It
    // stops as soon as every lift has an answer.
    for (int i = 0; i < 13 && !open.empty(); ++i, period = add_months(period, 1)) {
        std::set<std::pair<std::string, std::string>> done;  // lift, work type
        for (const auto& row : c.query(kDoneSql, {who.company_id, period}))
            done.insert({row.text("lift_id"), row.text("work_type")});
        for (const auto& o : occurrences(c, who, open, period, settings)) {
            // Dates are compared as text, which follows the calendar because year, month and day
            // are zero-padded: "2024-03-09" sorts before "2024-03-10". Work due today still counts
            // as next.
            if (o.produces != "maintenance" || o.date < today) continue;
            // A completed record is matched by lift and work type within its period, whatever day
            // it was done on, so work finished early moves the lift on to its next one.
            if (done.count({o.asset_id, planned_work_type(o.plan_slug, o.plan_name)})) continue;
            out.emplace(o.asset_id, NextService{o.date, o.plan_name});
        }
        // Only lifts still without a date go on to the next month. They can be moved out of open
        // because the occurrences pointing into it are gone once the loop above ends.
        std::vector<FleetLift> rest;
        for (auto& l : open)
            if (!out.count(l.id)) rest.push_back(std::move(l));
        open = std::move(rest);
    }
    return out;
}

// Brings the stored next service dates in line with the plan. The caller may pass results it
// already has in known; only the other lifts are looked up. The map is taken by value because
// those results are merged into it.
void refresh_next_dates(db::Connection& c, const Caller& who, const std::string& today,
                        const std::vector<FleetLift>& fleet,
                        std::map<std::string, NextService> known) {
    std::vector<FleetLift> rest;
    for (const auto& lift : fleet)
        if (!known.count(lift.id)) rest.push_back(lift);
    // merge leaves existing keys alone, so the caller's entries stand. The settings are read only
    // when there is something to look up.
    if (!rest.empty()) known.merge(next_services(c, who, today, rest, load_settings(c, who.company_id)));
    for (const auto& lift : fleet) {
        auto it = known.find(lift.id);
        // No upcoming work becomes an empty date, which differs from a stored one and so is passed
        // on below to replace it.
        auto date = it != known.end() ? std::optional<std::string>(it->second.date) : std::nullopt;
        // Compares with the date held in fleet, so the fleet must be freshly loaded; an outdated
        // copy could hide a change that is needed.
        if (date == lift.next_service_date) continue;  // no write when nothing changes
        objects::set_next_service_date(c, who.company_id, lift.id, date);
    }
}

}  // namespace orvex::maintenance
