// Resident page switches (portal.hpp).
#include "objects/portal.hpp"

#include "objects/records.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;

json::object portal_json(const db::Row& owner) {
    return json::object{{"enabled", owner.integer("portal_enabled") != 0},
                        {"token", owner.text("portal_token")}};
}

json::object set_portal(db::Connection& c, PortalOwner kind, const db::Row& owner, bool enabled) {
    const bool house = kind == PortalOwner::object;
    const auto id = owner.text("id");
    // The token is made on the first call, even one that switches the page off. Later calls find
    // it on the row and change only the flag.
    if (owner.text("portal_token").empty())
        c.execute(house ? sql::kSetObjectPortalToken : sql::kSetLiftPortalToken,
                  {portal_token(), id});
    c.execute(house ? sql::kSetObjectPortal : sql::kSetLiftPortal,
              {std::int64_t(enabled ? 1 : 0), id});
    // The row is read again because `owner` predates both updates and would answer with the old
    // flag and, on a first call, an empty token.
    return portal_json(*c.query_one(house ? sql::kObjectById : sql::kLiftById, {id}));
}

}  // namespace orvex::objects
