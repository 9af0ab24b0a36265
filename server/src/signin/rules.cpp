/*
 * Decides, without a database or a clock, whether an address, a password or an INN is acceptable.
 * An address comes back in one normal form, a password passes through a chain of rules whose first
 * hit is returned as the reason, and an INN is tested by its check digits.
 */
#include "signin/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvex::signin {

namespace {
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The passwords that lists of leaked passwords start with.
constexpr std::array<std::string_view, 24> kCommon = {
    "123456",   "1234567",   "12345678",   "123456789", "1234567890", "111111",
    "000000",   "654321",    "123123",     "666666",    "password",   "password1",
    "qwerty",   "qwerty123", "qwertyuiop", "abc123",    "iloveyou",   "admin",
    "admin123", "welcome",   "123qwe",     "1q2w3e",    "1q2w3e4r",   "йцукен"};
}  // namespace

std::optional<std::string> normalize_email(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 254) return std::nullopt;
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
        return std::nullopt;
    for (unsigned char c : text)
        if (std::isspace(c) || c < 0x20) return std::nullopt;
    const auto domain = text.substr(at + 1);
    const auto dot = domain.find('.');
    // The npos test has to come first: "ann@" leaves an empty domain, on which back() would be
    // undefined.
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return std::nullopt;
    return lower_ascii(text);
}

std::optional<std::string> weak_password_reason(std::string_view password, std::string_view login) {
    // The minimum counts UTF-8 characters and the maximum counts bytes: six Cyrillic letters are 6
    // for the first test and 12 for the second.
    if (code_points(password) < 6) return "too_short";
    if (password.size() > 72) return "too_long";
    const auto lowered = lower_ascii(password);
    if (std::find(kCommon.begin(), kCommon.end(), lowered) != kCommon.end()) return "too_common";
    if (!login.empty()) {
        auto name = lower_ascii(login);
        if (auto at = name.find('@'); at != std::string::npos) name = name.substr(0, at);
        if (name.size() >= 3 && lowered.find(name) != std::string::npos) return "contains_login";
    }
    return std::nullopt;
}

bool valid_inn(std::string_view inn) {
    if (inn.size() != 10 && inn.size() != 12) return false;
    for (char c : inn)
        if (c < '0' || c > '9') return false;
    auto check = [&](std::initializer_list<int> weights) {
        int sum = 0, i = 0;
        for (int w : weights) sum += (inn[static_cast<std::size_t>(i++)] - '0') * w;
        // A remainder of 10 becomes 0. For 1234567894 the weighted sum is 279, 279 % 11 is 4, and
        // the last digit is 4.
        return (sum % 11) % 10;
    };
    if (inn.size() == 10) return check({2, 4, 10, 3, 5, 9, 4, 6, 8}) == inn[9] - '0';
    // The second check digit also covers the first: 123456789047 gives 257 and 4, then 282 and 7.
    return check({7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == inn[10] - '0' &&
           check({3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == inn[11] - '0';
}

}  // namespace orvex::signin
