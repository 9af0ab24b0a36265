/*
 * Reads typed values out of a parsed JSON object and reports a wrong type as a 422 that names the
 * field. The optional readers treat a missing key and an explicit null alike, returning nullopt,
 * so callers can add their default with value_or.
 */
#pragma once
// Small readers for request bodies: each failure is a clear 4xx, never a crash.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/errors.hpp"

namespace orvex::http {

inline std::optional<std::string> opt_string(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end() || it->value().is_null()) return std::nullopt;
    if (!it->value().is_string()) throw invalid_field(std::string(key), "must be text");
    return std::string(it->value().as_string());
}
inline std::string req_string(const boost::json::object& o, std::string_view key) {
    auto v = opt_string(o, key);
    // An empty string counts as missing here, while opt_string returns it as a value.
    if (!v || v->empty()) throw invalid_field(std::string(key), "required");
    return *v;
}
inline std::optional<std::int64_t> opt_int(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end() || it->value().is_null()) return std::nullopt;
    const auto& v = it->value();
    if (v.is_int64()) return v.as_int64();
    // Larger unsigned values don't fit the result and end in the error below.
    if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.as_uint64());
    // JSON such as 5.0 or 1e3 is parsed as a double; it is accepted when it has no fraction, so
    // 5.0 gives 5 and 5.5 is refused.
    if (v.is_double() &&
        v.as_double() == static_cast<double>(static_cast<std::int64_t>(v.as_double())))
        return static_cast<std::int64_t>(v.as_double());
    throw invalid_field(std::string(key), "must be an integer");
}
inline std::optional<bool> opt_bool(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end() || it->value().is_null()) return std::nullopt;
    if (!it->value().is_bool()) throw invalid_field(std::string(key), "must be true or false");
    return it->value().as_bool();
}

}  // namespace orvex::http
