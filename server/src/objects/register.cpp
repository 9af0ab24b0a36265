// The register's records as other areas reach them (register.hpp).
#include "objects/register.hpp"

#include <mutex>

#include "objects/records.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;
using accounts::Caller;
using db::Row;

namespace {

// Hooks other areas install at registration; read under the lock, called outside it.
std::mutex g_hooks_mutex;
KeyIssueLookup g_key_issue_lookup;
StandingLiftsLookup g_standing_lifts_lookup;

// The return value is copied while the lock is held, and the caller runs that copy after the lock
// is released. A lookup can therefore query for a long time, or call back into this file, without
// blocking on this non-recursive mutex.
template <class Hook>
Hook hook(const Hook& installed) {
    std::lock_guard lock(g_hooks_mutex);
    return installed;
}

}  // namespace

std::optional<std::set<std::string>> visible_objects(const Caller& p) { return p.object_scope; }

bool object_exists(db::Connection& c, const std::string& company_id, const std::string& object_id) {
    return c.query_one(sql::kObjectOfCompany, {company_id, object_id}).has_value();
}

// No company is passed, so the caller must already know that the object belongs to the right
// company.
bool lift_on_object(db::Connection& c, const std::string& lift_id, const std::string& object_id) {
    return c.query_one(sql::kLiftOnObject, {lift_id, object_id}).has_value();
}

std::vector<Place> first_places(db::Connection& c, const std::string& company_id,
                                std::size_t count) {
    std::vector<Place> places;
    for (const auto& row :
         c.query(sql::kFirstPlaces, {company_id, static_cast<std::int64_t>(count)}))
        places.push_back({row.text("id"), row.text("title"), row.opt_text("lift_id"),
                          row.opt_text("lift_name")});
    return places;
}

// The company is part of the query, so another company's house gives the same 404 as an id that
// does not exist. 403 is left for a house the company has but the caller's scope leaves out.
Row require_object(db::Connection& c, const Caller& p, const std::string& object_id) {
    auto row = c.query_one(sql::kObjectOfCompany, {p.company_id, object_id});
    if (!row) throw object_not_found();
    if (!may_see(visible_objects(p), object_id)) throw out_of_scope();
    return *row;
}

// Scope is kept by house, so a lift is judged by the object_id on its row. That is why the row
// must be found before the scope can be checked.
Row require_lift(db::Connection& c, const Caller& p, const std::string& lift_id) {
    auto row = c.query_one(sql::kLiftOfCompany, {p.company_id, lift_id});
    if (!row) throw lift_not_found();
    if (!may_see(visible_objects(p), row->text("object_id"))) throw out_of_scope();
    return *row;
}

json::object lift_json(const Row& row) { return to_wire(row, kLiftColumns); }

void set_next_service_date(db::Connection& c, const std::string& company_id,
                           const std::string& lift_id, const std::optional<std::string>& date) {
    // Both branches are wrapped in db::Value because the conditional operator needs one common
    // type. An absent date is bound as NULL and so clears the planned date.
    c.execute(sql::kSetNextServiceDate,
              {date ? db::Value(*date) : db::Value(nullptr), company_id, lift_id});
}

std::optional<db::Row> object_by_portal_token(db::Connection& c, const std::string& token) {
    // A house whose page was never switched has an empty token, so an empty request token is
    // turned away before the query and cannot be matched against such rows.
    if (token.empty()) return std::nullopt;
    return c.query_one(sql::kObjectByPortalToken, {token});
}

std::optional<db::Row> lift_by_portal_token(db::Connection& c, const std::string& token) {
    if (token.empty()) return std::nullopt;
    return c.query_one(sql::kLiftByPortalToken, {token});
}

void set_key_issue_lookup(KeyIssueLookup lookup) {
    std::lock_guard lock(g_hooks_mutex);
    // A later install replaces the earlier one, and an empty function takes the hook out again. A
    // lookup already running is not disturbed, since it works on its own copy.
    g_key_issue_lookup = std::move(lookup);
}

json::value key_issue(db::Connection& c, const std::string& company_id,
                      const std::string& key_set_id) {
    // The copy is tested and then called. Testing the global and calling it afterwards would let
    // an install slip in between the two steps.
    auto lookup = hook(g_key_issue_lookup);
    return lookup ? lookup(c, company_id, key_set_id) : json::value(nullptr);
}

void set_standing_lifts_lookup(StandingLiftsLookup lookup) {
    std::lock_guard lock(g_hooks_mutex);
    g_standing_lifts_lookup = std::move(lookup);
}

std::set<std::string> standing_lifts(db::Connection& c, const std::string& company_id) {
    auto lookup = hook(g_standing_lifts_lookup);
    return lookup ? lookup(c, company_id) : std::set<std::string>{};
}

}  // namespace orvex::objects
