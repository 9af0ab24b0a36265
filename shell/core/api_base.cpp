#include "api_base.h"

#include <cctype>

namespace orvex::shell {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The characters an address may hold (RFC 3986, percent signs included); no quote, space,
// backslash or control character, so the value can never leave the script's string.
bool addressCharacters(std::string_view text) {
    for (const unsigned char c : text) {
        if (std::isalnum(c)) continue;
        if (std::string_view("-._~:/?#[]@!$&()*+,;=%").find(static_cast<char>(c)) ==
            std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> apiBaseOverride(std::string_view value) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    while (!value.empty() && value.back() == '/') value.remove_suffix(1);
    std::string_view rest;
    if (startsWith(value, "http://"))
        rest = value.substr(7);
    else if (startsWith(value, "https://"))
        rest = value.substr(8);
    else
        return std::nullopt;
    // Only an origin and a path: a query or fragment would end up inside every request address.
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    if (rest.substr(0, rest.find('/')).empty() || !addressCharacters(value)) return std::nullopt;
    return std::string(value);
}

std::string apiBaseScript(std::string_view base) {
    // `base` holds address characters only (apiBaseOverride), so it stands in quotes as it is.
    std::string script =
        "if (location.protocol === \"orvex:\") {\n  Object.defineProperty(window, ";
    script += "\"__ORVEX_API_BASE__\", { value: \"";
    script += base;
    script += "\", enumerable: false });\n}\n";
    return script;
}

}  // namespace orvex::shell
