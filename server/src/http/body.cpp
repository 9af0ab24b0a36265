/*
 * Turns members of a JSON request object into checked C++ values. The typed readers look a member
 * up through find, which treats null as absent, then check its type and limits and either return
 * the value or throw through fail. The required_ readers wrap the optional ones and also refuse an
 * absent value. A nested body copies its part of the JSON and carries the outer field's name, so
 * its failures point at a field the caller sent at the top. The free functions hold the text and
 * date checks.
 */
#include "http/body.hpp"

#include <cctype>
#include <cmath>

#include "app/context.hpp"

namespace orvex::http {

namespace json = boost::json;

std::string trim_text(std::string_view text) {
    // std::isspace is undefined for negative values, which the bytes of Cyrillic text can be as
    // plain char, hence the cast.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Counts the bytes that do not continue a UTF-8 character (continuation bytes look like 10xxxxxx).
// "Да" is four bytes and counts as 2. The encoding itself is not validated.
std::size_t text_length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool is_iso_date(std::string_view text) {
    // The size is tested first, so reading positions 4 and 7 stays within the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    std::string day(text);
    auto ms = parse_iso8601(day + "T00:00:00.000Z");
    // The parser rolls "2026-13-01" over into the next year; such a day is no date.
    return ms && iso8601(*ms).substr(0, 10) == day;
}

Body::Body(json::object object, std::string report_as)
    : object_(std::move(object)), report_as_(std::move(report_as)) {}

// For {"a": null} this is true while given("a") is false.
bool Body::has(std::string_view name) const { return object_.find(name) != object_.end(); }

bool Body::given(std::string_view name) const { return find(name) != nullptr; }

std::string Body::field(std::string_view name) const {
    return report_as_.empty() ? std::string(name) : report_as_;
}

// Never returns, so the readers may use a value right after the check that calls this.
void Body::fail(std::string_view name, std::string_view message) const {
    throw invalid_field(field(name), std::string(message));
}

// The pointer leads into object_ and is good only as long as this body lives.
const json::value* Body::find(std::string_view name) const {
    auto it = object_.find(name);
    if (it == object_.end() || it->value().is_null()) return nullptr;
    return &it->value();
}

std::optional<std::string> Body::text(const TextField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(f.name, kNotText);
    // Trimming comes before the length check, so spaces around the text do not count against the
    // limit.
    std::string value = f.trim ? trim_text(v->as_string()) : std::string(v->as_string());
    if (text_length(value) > f.max_length) fail(f.name, f.too_long_message);
    // With trimming off an empty text is returned as a value, not as absent.
    if (f.trim && value.empty()) return std::nullopt;
    return value;
}

std::string Body::required_text(const TextField& f) const {
    auto value = text(f);
    // The empty check matters for fields with trimming off, where text() can return "".
    if (!value || value->empty()) fail(f.name, f.required_message);
    return *value;
}

// Boost.JSON keeps a number as int64, uint64 or double depending on how it was written, so each
// form is brought to int64 here. Whatever cannot be converted leaves n empty and fails in the same
// check as a value out of range.
std::optional<std::int64_t> Body::integer(const IntegerField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    std::optional<std::int64_t> n;
    if (v->is_int64()) {
        n = v->as_int64();
    } else if (v->is_uint64()) {
        if (v->as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            n = static_cast<std::int64_t>(v->as_uint64());
    } else if (v->is_double()) {
        double d = v->as_double();
        // 3.0 becomes 3, while 3.5 is refused. The bounds lie just inside the int64 range (about
        // 9.22e18), as casting a double outside it is undefined.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18)
            n = static_cast<std::int64_t>(d);
    }
    if (!n || *n < f.min || *n > f.max) fail(f.name, f.message);
    return n;
}

std::int64_t Body::required_integer(const IntegerField& f) const {
    auto n = integer(f);
    if (!n) fail(f.name, f.message);
    return *n;
}

std::optional<double> Body::number(const NumberField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(f.name, f.message);
    // Integers are accepted too and converted, so 5 is read as 5.0.
    double d = v->to_number<double>();
    if (!std::isfinite(d) || d < f.min || d > f.max) fail(f.name, f.message);
    return d;
}

std::optional<bool> Body::boolean(const BoolField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    if (!v->is_bool()) fail(f.name, f.message);
    return v->as_bool();
}

bool Body::required_boolean(const BoolField& f) const {
    auto b = boolean(f);
    if (!b) fail(f.name, f.message);
    return *b;
}

// Does not throw: the text "true" or the number 1 simply gives false.
bool Body::flag(std::string_view name) const {
    const auto* v = find(name);
    return v && v->is_bool() && v->as_bool();
}

std::optional<std::vector<std::string>> Body::ids(const IdsField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    // An empty list passes; order and duplicates are kept.
    if (!v->is_array() || v->as_array().size() > f.max_count) fail(f.name, f.message);
    std::vector<std::string> out;
    out.reserve(v->as_array().size());
    for (const auto& item : v->as_array()) {
        // The limit of 200 is in bytes here, not in code points. The number 7 becomes "7", but 7.0
        // is a double and is refused.
        if (item.is_string() && !item.as_string().empty() && item.as_string().size() <= 200)
            out.emplace_back(item.as_string());
        else if (item.is_int64())
            out.push_back(std::to_string(item.as_int64()));
        else if (item.is_uint64())
            out.push_back(std::to_string(item.as_uint64()));
        else
            fail(f.name, f.message);
    }
    return out;
}

std::vector<std::string> Body::required_ids(const IdsField& f) const {
    auto list = ids(f);
    // Only an absent or null list fails; an empty one is accepted.
    if (!list) fail(f.name, f.message);
    return *list;
}

std::vector<std::string> Body::texts(const TextListField& f) const {
    std::vector<std::string> out;
    const auto* v = find(f.name);
    if (!v) return out;
    if (!v->is_array() || v->as_array().size() > f.max_count) fail(f.name, f.message);
    for (const auto& item : v->as_array()) {
        // Items are not trimmed, so an item made of spaces is not empty. The length is counted in
        // code points.
        if (!item.is_string() || (item.as_string().empty() && !f.allow_empty_items) ||
            text_length(item.as_string()) > f.max_length)
            fail(f.name, f.message);
        out.emplace_back(item.as_string());
    }
    return out;
}

std::optional<std::string> Body::choice(const ChoiceField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(f.name, f.message);
    // Spaces around the value are ignored and a blank text counts as not given; the comparison
    // itself is case-sensitive.
    std::string value = trim_text(v->as_string());
    if (value.empty()) return std::nullopt;
    for (auto allowed : f.values)
        if (value == allowed) return value;
    fail(f.name, f.message);
}

std::optional<std::string> Body::date(const DateField& f) const {
    const auto* v = find(f.name);
    // An empty text counts as no date. Nothing is trimmed, so a single space is an error.
    if (!v || (v->is_string() && v->as_string().empty())) return std::nullopt;
    if (!v->is_string() || !is_iso_date(v->as_string())) fail(f.name, f.message);
    return std::string(v->as_string());
}

std::optional<std::int64_t> Body::time(const TimeField& f) const {
    const auto* v = find(f.name);
    if (!v || (v->is_string() && v->as_string().empty())) return std::nullopt;
    if (!v->is_string()) fail(f.name, f.message);
    auto ms = parse_iso8601(std::string(v->as_string()));
    if (!ms) fail(f.name, f.message);
    return ms;
}

std::optional<Body> Body::object(const ObjectField& f) const {
    const auto* v = find(f.name);
    if (!v) return std::nullopt;
    if (!v->is_object()) fail(f.name, f.message);
    // The name passed on is the outermost one: a failure of "c" inside "b" inside "a" is reported
    // as "a".
    return Body(v->as_object(), field(f.name));
}

std::vector<Body> Body::objects(const ObjectField& f) const {
    std::vector<Body> out;
    const auto* v = find(f.name);
    if (!v) return out;
    if (!v->is_array() || v->as_array().size() > f.max_count) fail(f.name, f.message);
    for (const auto& item : v->as_array()) {
        if (!item.is_object()) fail(f.name, f.message);
        // Failures in an item carry the list's name, without the item's position.
        out.emplace_back(item.as_object(), field(f.name));
    }
    return out;
}

}  // namespace orvex::http
