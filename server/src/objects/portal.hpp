#pragma once
// The resident page switch of a house or a lift: {enabled, token}. The token stays across
// switching the page off and on, so printed stickers keep working.
#include <boost/json.hpp>

#include "db/database.hpp"

namespace orvex::objects {

enum class PortalOwner { object, lift };

boost::json::object portal_json(const db::Row& owner);
// `owner` is the house's or the lift's row; answers the new switch.
boost::json::object set_portal(db::Connection& c, PortalOwner kind, const db::Row& owner,
                               bool enabled);

}  // namespace orvex::objects
