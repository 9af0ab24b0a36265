#pragma once
// The address directory and map answers of the register (addresses.hpp and geo.hpp stand in
// for the outside services): suggestions, geocoding against the directory and the company's
// own houses, cleaning lists of addresses, and the checks of their query parameters.
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/body.hpp"

namespace orvex::objects {

// "count": 1..20, 5 when absent or unreadable.
std::size_t suggestion_count(const std::optional<std::string>& count);
// At most `count` suggestions for typed text of at least three characters.
boost::json::array suggestions(const std::string& text, std::size_t count);
// The directory's reading first, then the company's houses with a point written the same way.
boost::json::array geocode(db::Connection& c, const std::string& company_id,
                           const std::string& text);
// {"addresses": [...]}: at most 100; each answers its house (qc 0), street (1) or nothing (2).
boost::json::array clean_addresses(const http::Body& body);
// "bbox" as four numbers separated by commas (422 "bbox" otherwise).
void check_bbox(const std::string& bbox);

}  // namespace orvex::objects
