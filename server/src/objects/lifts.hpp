#pragma once
// The lifts of the company's houses: reading a request into checked lifts, listing, adding
// (with the duplicate-number check), changing, reordering and deleting (refused while another
// area refers to the lift). HTTP lives in lift_routes.cpp; everything here works on a
// connection inside the caller's transaction.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/caller.hpp"
#include "app/references.hpp"
#include "db/database.hpp"
#include "http/body.hpp"

namespace orvex::objects {

using accounts::Caller;

struct LiftInput {
    std::optional<std::string> location, entrance, model_name, factory_number, registration_number,
        kind;
    std::int64_t stops_count = 0, capacity = 0;
};
// The "lifts" list of an add request: at least one, at most the field's limit.
std::vector<LiftInput> read_new_lifts(const http::Body& body);

// A change of one lift: the fields the request names; the others stay.
struct LiftChange {
    std::optional<std::optional<std::string>> location, entrance, model_name, factory_number,
        registration_number, kind;
    std::optional<std::int64_t> stops_count, capacity;
};
LiftChange read_lift_change(const http::Body& body);

// Every lift the caller sees, or those of one object (`object_id`).
boost::json::array list_lifts(db::Connection& c, const Caller& p,
                              const std::optional<std::string>& object_id);
// 409 "duplicate_lift" with the clashing numbers unless `allow_duplicate`.
boost::json::array add_lifts(db::Connection& c, const Caller& p, const std::string& object_id,
                             const std::vector<LiftInput>& lifts, bool allow_duplicate,
                             std::int64_t now_ms);
boost::json::object update_lift(db::Connection& c, const db::Row& lift, const LiftChange& change,
                                std::int64_t now_ms);
// 409 "lift_in_use" while a registered reference check counts the lift.
void delete_lift(db::Connection& c, const References& refs, const db::Row& lift);
void reorder_lifts(db::Connection& c, const std::string& object_id,
                   const std::vector<std::string>& ids);

}  // namespace orvex::objects
