// Wire forms of the register's records and the answers its files share.
#include "objects/records.hpp"

#include <array>

#include "app/context.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;

namespace {

// Each entry gives the wire name, the column name and the conversion. to_wire finds columns by
// name, so a row sent through this table has to carry each column listed here.
constexpr std::array kObjects{
    Column{"id", "id", Wire::text},
    Column{"title", "title", Wire::text},
    Column{"address", "address", Wire::value},
    Column{"lat", "lat", Wire::value},
    Column{"lon", "lon", Wire::value},
    Column{"houseGuid", "house_guid", Wire::value},
    Column{"geoPrecision", "geo_precision", Wire::value},
    Column{"buildingsCount", "buildings_count", Wire::integer},
    Column{"entrancesCount", "entrances_count", Wire::integer},
    Column{"cityId", "city_id", Wire::value},
    Column{"districtId", "district_id", Wire::value},
    Column{"images", "images", Wire::stored_list},
    Column{"videos", "videos", Wire::stored_list},
};

// decommissionedAt is the one time column among the four tables: it is stored as milliseconds and
// leaves as ISO 8601 text. nextServiceDate is passed on as stored.
constexpr std::array kLifts{
    Column{"id", "id", Wire::text},
    Column{"objectId", "object_id", Wire::text},
    Column{"location", "location", Wire::value},
    Column{"entrance", "entrance", Wire::value},
    Column{"modelName", "model_name", Wire::value},
    Column{"factoryNumber", "factory_number", Wire::value},
    Column{"registrationNumber", "registration_number", Wire::value},
    Column{"kind", "kind", Wire::value},
    Column{"stopsCount", "stops_count", Wire::integer},
    Column{"capacity", "capacity", Wire::integer},
    Column{"nextServiceDate", "next_service_date", Wire::value},
    Column{"decommissionedAt", "decommissioned_at", Wire::time},
};

// These are only the room's own columns; room_json adds the composed address, the lifts and the
// key set count.
constexpr std::array kRooms{
    Column{"id", "id", Wire::text},
    Column{"objectId", "object_id", Wire::text},
    Column{"label", "label", Wire::text},
    Column{"kind", "kind", Wire::text},
    Column{"entrance", "entrance", Wire::value},
    Column{"floorLabel", "floor_label", Wire::value},
    Column{"addressOverride", "address_override", Wire::value},
    Column{"note", "note", Wire::value},
    Column{"photos", "photos", Wire::stored_list},
};

// A key set's company and room are not sent, yet its row must still carry company_id, which
// key_set_json reads to look up the open issue.
constexpr std::array kKeySets{
    Column{"id", "id", Wire::text},
    Column{"label", "label", Wire::text},
    Column{"keysCount", "keys_count", Wire::integer},
    Column{"opens", "opens", Wire::stored_list},
    Column{"storage", "storage", Wire::text},
    Column{"state", "state", Wire::text},
};

}  // namespace

// The four spans only point at the arrays above, which live as long as the program, so other files
// can hold and pass them freely.
const std::span<const Column> kObjectColumns{kObjects};
const std::span<const Column> kLiftColumns{kLifts};
const std::span<const Column> kRoomColumns{kRooms};
const std::span<const Column> kKeySetColumns{kKeySets};

json::object to_wire(const db::Row& row, std::span<const Column> columns) {
    json::object o;
    for (const auto& col : columns) {
        switch (col.kind) {
            case Wire::text:
                o[col.wire] = row.text(col.column);
                break;
            case Wire::value:
                // Null is tested before the value is read, so a missing address goes out as null
                // while an empty one stays "".
                o[col.wire] = row.is_null(col.column) ? json::value(nullptr)
                                                      : db::to_json(row.at(col.column));
                break;
            case Wire::integer:
                o[col.wire] = row.integer(col.column);
                break;
            case Wire::stored_list:
                // A NULL column reads as "" here and takes the default fallback, so it goes out as
                // [] and not as null.
                o[col.wire] = parse_stored(row.text(col.column));
                break;
            case Wire::time: {
                auto ms = row.opt_integer(col.column);
                // The test is on the optional and not on the number: a stored 0 goes out as the
                // start of 1970, and only NULL becomes null.
                o[col.wire] = ms ? json::value(iso8601(*ms)) : json::value(nullptr);
                break;
            }
        }
    }
    return o;
}

// Parsing reports through `ec` instead of throwing, so one damaged column such as "[1," yields the
// fallback and the rest of the record is still answered.
json::value parse_stored(const std::string& text, json::value fallback) {
    if (text.empty()) return fallback;
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return ec ? fallback : v;
}

json::array text_array(const std::vector<std::string>& items) {
    json::array out;
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

// Only an absent value becomes NULL; an empty string is stored as an empty string.
db::Value opt_value(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    return *s;
}

db::Value norm_value(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    auto n = normalize_number(*s);
    // Text that normalises to nothing is stored as NULL, the same as an absent number, so the
    // column never receives "" from here.
    if (n.empty()) return nullptr;
    return n;
}

// No set at all means the caller sees every house, while an empty set means none. Collapsing the
// two would turn a caller with no houses into one with all of them.
bool may_see(const std::optional<std::set<std::string>>& visible, const std::string& object_id) {
    return !visible || visible->count(object_id) > 0;
}

// These functions build the error and leave throwing it to the caller. The four not-found answers
// share one code and differ only in their message.
http::ApiError object_not_found() { return http::not_found("not_found", "Объект не найден."); }
http::ApiError lift_not_found() { return http::not_found("not_found", "Лифт не найден."); }
http::ApiError room_not_found() { return http::not_found("not_found", "Помещение не найдено."); }
http::ApiError key_set_not_found() { return http::not_found("not_found", "Комплект не найден."); }
http::ApiError out_of_scope() {
    return http::forbidden("forbidden", "Нет доступа к этому объекту.");
}
http::ApiError order_invalid() {
    return http::bad_request("invalid_order",
                             "Список для сортировки содержит неизвестные или повторные записи.");
}

// The id is made before the insert, so add_room and add_key_set can use it for links and for
// reading the row back without asking the database for it.
std::string new_id() { return random_token(9); }
std::string portal_token() { return random_token(24); }

}  // namespace orvex::objects
