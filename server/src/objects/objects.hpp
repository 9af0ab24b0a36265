#pragma once
// The company's houses: reading a request into a checked change, listing with the computed lift
// counts, creating (with the duplicate-house check), changing, reordering, the scene plan and
// deleting (refused while another area refers to the house or its lifts). HTTP lives in
// object_routes.cpp; everything here works on a connection inside the caller's transaction.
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

// The editable fields a request names; an absent field is left as it is.
struct ObjectInput {
    std::optional<std::string> title;
    std::optional<std::optional<std::string>> address, house_guid, city_id, district_id;
    std::optional<std::optional<double>> lat, lon;
    std::optional<std::int64_t> buildings_count, entrances_count;
    std::optional<std::optional<std::int64_t>> geo_precision;
    std::optional<boost::json::array> images, videos;
    bool allow_duplicate = false;
};
// `creating`: the title is required.
ObjectInput read_object(const http::Body& body, bool creating);

boost::json::array list_objects(db::Connection& c, const Caller& p, bool with_blueprint);
boost::json::object object_record(db::Connection& c, const Caller& p, const std::string& id,
                                  bool with_blueprint);

// 409 "duplicate_house" when the company has the house already (unless allowed).
boost::json::object create_object(db::Connection& c, const Caller& p, const ObjectInput& in,
                                  std::int64_t now_ms);
boost::json::object update_object(db::Connection& c, const Caller& p, const std::string& id,
                                  const ObjectInput& in, std::int64_t now_ms);
// 409 "object_in_use" while a registered reference check counts the house or one of its lifts.
// Returns the members whose object scope lost the house (their capabilities change).
std::vector<std::int64_t> delete_object(db::Connection& c, const References& refs, const Caller& p,
                                        const std::string& id);
void reorder_objects(db::Connection& c, const Caller& p, const std::vector<std::string>& ids);

boost::json::object set_blueprint(db::Connection& c, const Caller& p, const std::string& id,
                                  const boost::json::value& plan, std::int64_t now_ms);
void clear_blueprint(db::Connection& c, const Caller& p, const std::string& id,
                     std::int64_t now_ms);
// What the register knows of the house itself (no outside house register is reachable).
boost::json::object house_facts(db::Connection& c, const Caller& p, const std::string& id);

}  // namespace orvex::objects
