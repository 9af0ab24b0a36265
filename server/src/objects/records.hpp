#pragma once
// What the register's files share: the wire form of each record (one wire-to-column table per
// record), the not-found and scope answers, and the helpers that turn request values into
// column values.
#include <boost/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "http/errors.hpp"

namespace orvex::objects {

// How a column reaches the wire.
enum class Wire {
    text,         // as stored ("" for null)
    value,        // as stored, null stays null
    integer,      // null reads as 0
    stored_list,  // JSON text of a list ("[]" when empty or unreadable)
    time,         // milliseconds as ISO 8601, null stays null
};

struct Column {
    const char* wire;
    const char* column;
    Wire kind;
};

// The wire fields of `row` named by `columns`, in their order.
boost::json::object to_wire(const db::Row& row, std::span<const Column> columns);

extern const std::span<const Column> kObjectColumns;
extern const std::span<const Column> kLiftColumns;
extern const std::span<const Column> kRoomColumns;
extern const std::span<const Column> kKeySetColumns;

// Stored JSON text, or `fallback` when empty or unreadable.
boost::json::value parse_stored(const std::string& text,
                                boost::json::value fallback = boost::json::array());
boost::json::array text_array(const std::vector<std::string>& items);

// Request values as column values: nothing becomes NULL; numbers are stored normalised.
db::Value opt_value(const std::optional<std::string>& s);
db::Value norm_value(const std::optional<std::string>& s);

bool may_see(const std::optional<std::set<std::string>>& visible, const std::string& object_id);

http::ApiError object_not_found();
http::ApiError lift_not_found();
http::ApiError room_not_found();
http::ApiError key_set_not_found();
http::ApiError out_of_scope();
http::ApiError order_invalid();

// The open issue of a key set as the keys journal reports it (register.hpp), or null.
boost::json::value key_issue(db::Connection& c, const std::string& company_id,
                             const std::string& key_set_id);

std::string new_id();
// The token of a resident page (kept across switching the page off and on).
std::string portal_token();

}  // namespace orvex::objects
