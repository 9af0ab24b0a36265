#pragma once
// The maintenance area's shared pieces: who is asking, the company's fleet as the plan sees it
// (lifts with their regime versions, pinned engineers and planned days) and the plan settings.
// HTTP lives in routes.cpp; the operations of each resource in their own files.
#include <boost/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/caller.hpp"
#include "app/context.hpp"
#include "db/database.hpp"
#include "http/request.hpp"
#include "maintenance/plan.hpp"

namespace orvex::maintenance {

// Who is asking: the accounts area's one caller (from the access token, never the request).
using accounts::Caller;
// `accounts::caller_of` with the company's "maintenance" module: 401/403 from the token; 403
// without the module or without `need` (when given).
Caller caller_of(Context& ctx, const http::Request& req, std::string_view need = {});
// The company's local date now: its time zone decides "today".
std::string today_of(Context& ctx, const Caller& who);

// ---- plan settings
struct Settings {
    int lifts_per_day = 2;
    std::set<int> workdays{1, 2, 3, 4, 5};
    int plan_day = 25;
    bool push_enabled = true;
    bool configured = false;
    std::map<std::string, std::int64_t> laid_out;  // period → laidOutAt
};
inline constexpr int kMaxPlanDay = 28;
Settings load_settings(db::Connection& c, const std::string& company_id);
boost::json::object settings_json(const Settings& s);
// Validates and stores the given subset (one transaction); answers the full settings.
Settings update_settings(Context& ctx, const Caller& who, const boost::json::object& body);

// ---- the fleet
struct FleetLift {
    std::string id;
    std::string object_id;
    int object_order = 0;
    int lift_order = 0;
    std::string location, model_name, registration_number, factory_number;
    std::int64_t capacity = 0;
    std::optional<std::string> next_service_date;  // as the register holds it now
    std::string object_title, object_address;
    std::vector<RegimeVersion> versions;  // ascending
    std::string mechanic_id;              // pinned engineer of its object, or empty
    std::string mechanic_name;
};
struct FleetFilter {
    std::optional<std::string> object_id;
    std::optional<std::string> lift_id;
};
// Lifts in service of the company inside the caller's scope, in register order.
std::vector<FleetLift> load_fleet(db::Connection& c, const Caller& who, const FleetFilter& f = {});
std::string lift_name(const FleetLift& lift);

// ---- occurrences
struct Occurrence {
    std::string asset_id, object_id, period, date, produces, plan_name, plan_slug;
    bool shifted = false;
    bool stored = false;      // its day was laid out or moved (not the default)
    std::string mechanic_id;  // handed over for the month, else the object's pinned engineer
    std::string mechanic_name;
    const FleetLift* lift = nullptr;
};
struct Dropped {
    std::string asset_id, period, produces, reason;
};
// Per anchored lift one "maintenance" and one "inspection" in the period: its moved day, else
// its laid-out day, else the default day of its day rule.
// Work skipped for the month is left out (and listed in `dropped` when given).
std::vector<Occurrence> occurrences(db::Connection& c, const Caller& who,
                                    const std::vector<FleetLift>& fleet, const std::string& period,
                                    const Settings& settings,
                                    std::vector<Dropped>* dropped = nullptr);
boost::json::object occurrence_json(const Occurrence& o);
struct NextService {
    std::string date, plan_name;
};
// The next open maintenance of each lift from today on (this month and the next twelve).
std::map<std::string, NextService> next_services(db::Connection& c, const Caller& who,
                                                 const std::string& today,
                                                 const std::vector<FleetLift>& fleet,
                                                 const Settings& settings);
// Writes `nextServiceDate` of every given lift; `known` holds next services already worked out.
void refresh_next_dates(db::Connection& c, const Caller& who, const std::string& today,
                        const std::vector<FleetLift>& fleet,
                        std::map<std::string, NextService> known = {});

// ---- regime
boost::json::object regime_answer(db::Connection& c, const Caller& who, const std::string& today,
                                  const std::optional<std::string>& asset_id);
// Preview (`months` present, writes nothing) or apply of a regime rule.
boost::json::object apply_regime(Context& ctx, const Caller& who, const boost::json::object& body,
                                 bool preview);

// ---- moves, skips and hand-overs
boost::json::array shift_work(Context& ctx, const Caller& who, const boost::json::object& body);
void assign_work(Context& ctx, const Caller& who, const boost::json::object& body);

// ---- visits
struct VisitFilter {
    std::string period;
    std::optional<std::string> mechanic_id;
    bool unassigned = false;
};
// Planners and those who may change or complete any work see every engineer's visits.
bool sees_every_visit(const Caller& who);
// `visits` (by day, house and engineer, in date and register order) and `counts`; a caller who
// does not see every visit gets only their own (another engineer's or nobody's: 403).
boost::json::object visits_answer(db::Connection& c, const Caller& who, const VisitFilter& filter);

// ---- layout and completion
boost::json::object lay_out_month(Context& ctx, const Caller& who, const std::string& period,
                                  bool dry_run);
boost::json::object complete_occurrence(Context& ctx, const Caller& who,
                                        const boost::json::object& body);

// ---- records
boost::json::array list_records(db::Connection& c, const Caller& who, const http::Request& req);
boost::json::object create_record(Context& ctx, const Caller& who, const boost::json::object& body);
boost::json::object update_record(Context& ctx, const Caller& who, const std::string& id,
                                  const boost::json::object& body);
boost::json::array delete_records(Context& ctx, const Caller& who, const boost::json::object& body);
// Why a change of a record is refused (the English text the client matches), or nothing.
// `status` and `voided` describe the stored row; `fields` are the wire names of the change.
std::optional<std::string> patch_refusal(const std::string& status, bool voided,
                                         const std::optional<std::string>& new_status,
                                         const std::set<std::string>& fields);
// Writes a record as the demo and the test surface need it (any state).
boost::json::object insert_record(db::Connection& c, std::int64_t now_ms,
                                  const std::string& company_id, const boost::json::object& fields);

// ---- pinning
boost::json::array assignment_rows(db::Connection& c, const Caller& who,
                                   const std::vector<std::string>& object_ids);
void pin_mechanic(Context& ctx, const Caller& who, const std::string& object_id,
                  const boost::json::value& mechanic_id);
// The name of a company member who may be pinned (a performer role), or nothing.
std::optional<std::string> mechanic_name(db::Connection& c, const std::string& company_id,
                                         const std::string& user_id);

void seed_demo(Context& ctx, const DemoCompany& demo);

}  // namespace orvex::maintenance
