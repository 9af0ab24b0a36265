#include "appearance/merge.hpp"

#include <charconv>

namespace orvex::appearance {

namespace json = boost::json;

void merge_patch(json::object& document, const json::object& patch) {
    for (const auto& [key, value] : patch) {
        if (value.is_null()) {
            document.erase(key);
        } else if (value.is_object()) {
            auto* current = document.if_contains(key);
            if (!current || !current->is_object()) {
                // A nested patch over nothing (or over a plain value) starts from an empty
                // object, so its nulls delete nothing and are not stored.
                json::object fresh;
                merge_patch(fresh, value.as_object());
                document[key] = std::move(fresh);
            } else {
                merge_patch(current->as_object(), value.as_object());
            }
        } else {
            document[key] = value;
        }
    }
}

namespace {

// Numbers are counted as the client writes them (the shortest form that reads back the same),
// not in the library's exponent form, so both sides agree on the limit.
std::size_t value_bytes(const json::value& v) {
    switch (v.kind()) {
        case json::kind::object: {
            const auto& o = v.as_object();
            std::size_t n = 2 + (o.empty() ? 0 : o.size() - 1);  // braces and commas
            for (const auto& [k, x] : o)
                n += json::serialize(json::string(k)).size() + 1 + value_bytes(x);
            return n;
        }
        case json::kind::array: {
            const auto& a = v.as_array();
            std::size_t n = 2 + (a.empty() ? 0 : a.size() - 1);
            for (const auto& x : a) n += value_bytes(x);
            return n;
        }
        case json::kind::double_: {
            char buf[64];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.as_double());
            if (ec != std::errc{}) return json::serialize(v).size();
            return static_cast<std::size_t>(end - buf);
        }
        default:
            return json::serialize(v).size();
    }
}

}  // namespace

std::size_t document_bytes(const json::object& document) { return value_bytes(document); }

}  // namespace orvex::appearance
