#pragma once
// The register's records as other areas need them (tickets, maintenance, public pages), and
// the hooks through which those areas add to the register's answers.
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "accounts/auth.hpp"
#include "app/context.hpp"
#include "db/database.hpp"

namespace orvex::objects {

// The objects a caller may see: nothing when the caller sees all of them.
std::optional<std::set<std::string>> visible_objects(const accounts::Caller& p);

// 404 when the company has no such object, 403 when it lies outside the caller's scope.
db::Row require_object(db::Connection& c, const accounts::Caller& p,
                       const std::string& object_id);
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

}  // namespace orvex::objects
