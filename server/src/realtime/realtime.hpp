#pragma once
// What other areas call after their transaction commits: change notices to a company, frames
// to users, and the ordered feed (append inside the transaction, deliver after commit).
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "realtime/feed.hpp"
#include "realtime/hub.hpp"

namespace orvex::realtime {

// A domain frame ("trip_point", "call", "group_call", ...) to the given users of a company.
void publish_to_users(Context& ctx, const std::string& company,
                      const std::vector<std::int64_t>& users, const boost::json::object& frame);
// A frame to every connection of a company.
void publish_to_company(Context& ctx, const std::string& company, const boost::json::object& frame);
// After commit: delivers the user's feed updates that no connection has yet, in pts order.
void deliver_updates(Context& ctx, const std::string& company, std::int64_t user);
// After commit: delivers a chat box's new updates to its members.
void deliver_box(Context& ctx, const std::string& company, const std::string& chat);

}  // namespace orvex::realtime
