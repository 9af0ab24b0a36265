/*
 * Reads a company's requisites from the register table into a JSON object, and separately checks
 * the shape of such an object against an expected inn. The check does not consult the register.
 */
#include "signin/requisites.hpp"

namespace orvex::signin {

namespace json = boost::json;

std::optional<json::object> lookup_requisites(Context& ctx, const std::string& inn) {
    auto row =
        ctx.conn().query_one("SELECT * FROM signin_requisites_register WHERE inn = ?", {inn});
    if (!row) return std::nullopt;
    json::object out;
    for (const char* key : {"inn", "legal_name", "short_name", "kpp", "ogrn", "legal_address",
                            "director_full_name", "director_post", "status"}) {
        // A column without a value is left out of the object, not written as null.
        auto value = row->opt_text(key);
        if (value) out[key] = *value;
    }
    return out;
}

namespace {
// Null and empty text pass as "not given"; otherwise the length must match one listed value
// exactly and each character must be an ASCII digit.
bool digits(const json::value& v, std::initializer_list<std::size_t> lengths) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    const auto& s = v.as_string();
    if (s.empty()) return true;
    bool length_ok = false;
    for (auto n : lengths) length_ok = length_ok || s.size() == n;
    if (!length_ok) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

// Only inn is mandatory; kpp and ogrn are checked when present.
bool requisites_valid(const json::object& requisites, const std::string& inn) {
    auto it = requisites.find("inn");
    if (it == requisites.end() || !it->value().is_string() || it->value().as_string() != inn)
        return false;
    if (auto k = requisites.find("kpp"); k != requisites.end() && !digits(k->value(), {9}))
        return false;
    // Either length will do: 13 or 15 digits pass, 14 do not.
    if (auto o = requisites.find("ogrn"); o != requisites.end() && !digits(o->value(), {13, 15}))
        return false;
    // Covers unknown keys too, so a number, boolean or nested value under any name refuses the
    // whole object.
    for (const auto& [key, value] : requisites)
        if (!value.is_string() && !value.is_null()) return false;
    return true;
}

}  // namespace orvex::signin
