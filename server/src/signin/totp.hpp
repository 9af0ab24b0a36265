#pragma once
// One-time codes of authenticator apps: RFC 6238 (TOTP over RFC 4226 HOTP, HMAC-SHA-1,
// 30-second steps, six digits) and the Base32 form in which the secret is handed to the app.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::signin {

std::string base32_encode(std::string_view bytes);
// Letters in any case; spaces and "=" padding are ignored. Nothing for other characters.
std::optional<std::string> base32_decode(std::string_view text);

// The code of the step that holds `unix_seconds`.
std::string totp_code(std::string_view secret, std::int64_t unix_seconds, int digits = 6,
                      int step_seconds = 30);

// The step number whose code matches, looking `window` steps either side (clock drift);
// nothing when none does. Callers remember the step so a code cannot be used twice.
std::optional<std::int64_t> totp_match(std::string_view secret, std::string_view code,
                                       std::int64_t unix_seconds, int window = 1);

// The otpauth:// address that authenticator apps read from a QR code.
std::string totp_uri(std::string_view issuer, std::string_view account, std::string_view secret);

}  // namespace orvex::signin
