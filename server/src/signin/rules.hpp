#pragma once
// Pure rules of sign-in and registration: addresses, password strength, INN.
#include <optional>
#include <string>
#include <string_view>

namespace orvex::signin {

// Trimmed and lower-cased; nothing when it is not an address (no spaces, one at-sign, a dot
// in the domain).
std::optional<std::string> normalize_email(std::string_view text);

// "too_short", "too_long", "too_common" or "contains_login" for a refused password.
std::optional<std::string> weak_password_reason(std::string_view password,
                                                std::string_view login = {});

// Ten digits of an organisation or twelve of a sole trader, with valid check digits.
bool valid_inn(std::string_view inn);

}  // namespace orvex::signin
