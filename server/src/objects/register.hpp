#pragma once
// The register's records as other areas need them (tickets, maintenance, public pages), and
// the hooks through which those areas add to the register's answers. Areas that keep the ids
// of objects or lifts also register a reference check for "object" / "lift"
// (app/references.hpp), so that the register refuses to delete what they name.
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/auth.hpp"
#include "app/context.hpp"
#include "db/database.hpp"

namespace orvex::objects {

// The objects a caller may see: nothing when the caller sees all of them.
std::optional<std::set<std::string>> visible_objects(const accounts::Caller& p);

// Whether the company has this object, and whether the lift is one of that object's (no scope
// check: for areas that answer a missing record their own way).
bool object_exists(db::Connection& c, const std::string& company_id, const std::string& object_id);
bool lift_on_object(db::Connection& c, const std::string& lift_id, const std::string& object_id);

// The company's first houses in the register's order, each with its first lift (demo data).
struct Place {
    std::string object_id, object_name;
    std::optional<std::string> lift_id, lift_name;
};
std::vector<Place> first_places(db::Connection& c, const std::string& company_id,
                                std::size_t count);

// 404 when the company has no such object, 403 when it lies outside the caller's scope.
db::Row require_object(db::Connection& c, const accounts::Caller& p, const std::string& object_id);
// 404 / 403 as above, by the lift's object.
db::Row require_lift(db::Connection& c, const accounts::Caller& p, const std::string& lift_id);

boost::json::object lift_json(const db::Row& row);

// The maintenance plan writes a lift's next planned date ("YYYY-MM-DD", or nothing).
void set_next_service_date(db::Connection& c, const std::string& company_id,
                           const std::string& lift_id, const std::optional<std::string>& date);

// The object or lift whose resident page this token opens, while the page is switched on.
std::optional<db::Row> object_by_portal_token(db::Connection& c, const std::string& token);
std::optional<db::Row> lift_by_portal_token(db::Connection& c, const std::string& token);

// The open key issue of a key set ({"id", "overdue"}) or null. The keys journal installs it;
// until then no set counts as issued.
using KeyIssueLookup = std::function<boost::json::value(
    db::Connection&, const std::string& company_id, const std::string& key_set_id)>;
void set_key_issue_lookup(KeyIssueLookup lookup);

// The lifts of a company that stand now (ids); the tickets area installs it. Until then none
// stands and every lift in service counts as working.
using StandingLiftsLookup =
    std::function<std::set<std::string>(db::Connection&, const std::string& company_id)>;
void set_standing_lifts_lookup(StandingLiftsLookup lookup);
std::set<std::string> standing_lifts(db::Connection& c, const std::string& company_id);

}  // namespace orvex::objects
