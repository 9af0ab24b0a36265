#pragma once
// The printed maintenance journal: completed rows of the chosen period, house or lift, each lift
// on its own pages, voided rows struck through with their reason, and the certification sheet.
#include <boost/json.hpp>
#include <string>

#include "accounts/caller.hpp"
#include "app/context.hpp"

namespace orvex::maintenance {

// The PDF bytes. 404 {"error": "no records"} without printable rows, "no records, planned only"
// when the period holds only planned ones. A real export (not a preview) notes the rows printed.
std::string export_journal(Context& ctx, const accounts::Caller& who,
                           const boost::json::object& body, bool preview);

}  // namespace orvex::maintenance
