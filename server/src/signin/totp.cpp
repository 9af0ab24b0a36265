/*
 * Computes and checks one-time codes and converts secrets between raw bytes and Base32. Both
 * totp_code and totp_match turn a time into a step number and pass it to hotp, which holds the
 * only HMAC step. Secrets are raw bytes throughout, and Base32 appears only in the two converters
 * and in the address that totp_uri builds. Nothing is stored here, so totp_match hands the
 * matching step back to its caller.
 */
#include "signin/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace orvex::signin {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The counter is hashed as eight big-endian bytes, hence the loop from index 7 down. With digits
// above 9 the modulus would no longer fit in 32 bits.
std::string hotp(std::string_view secret, std::uint64_t counter, int digits) {
    std::array<unsigned char, 8> message{};
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), message.data(), message.size(),
         mac, &mac_len);
    // The low four bits of the last MAC byte pick an offset of 0 to 15; SHA-1 gives 20 bytes, so
    // offset + 3 is at most 18. Masking the top bit leaves a 31-bit number.
    const unsigned offset = mac[mac_len - 1] & 0x0f;
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    std::string out = std::to_string(binary % modulus);
    // Leading zeros are part of the code: a remainder of 42 becomes "000042".
    if (out.size() < static_cast<std::size_t>(digits))
        out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
    return out;
}

// Folds every byte difference into one value instead of stopping at the first, so timing does not
// show how many digits were right.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

std::string base32_encode(std::string_view bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    // Leftover bits are padded with zeros on the right and no "=" is added: the byte 0x66 gives
    // 01100 and 110, which becomes 11000, so "MY".
    if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 0x1f];
    return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char raw : text) {
        if (raw == ' ' || raw == '=') continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        const auto pos = kAlphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(pos);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    // Fewer than eight leftover bits are dropped: "MY" holds ten bits, giving 0x66 and two spare
    // ones.
    return out;
}

std::string totp_code(std::string_view secret, std::int64_t unix_seconds, int digits,
                      int step_seconds) {
    const auto counter =
        static_cast<std::uint64_t>(unix_seconds < 0 ? 0 : unix_seconds / step_seconds);
    return hotp(secret, counter, digits);
}

std::optional<std::int64_t> totp_match(std::string_view secret, std::string_view code,
                                       std::int64_t unix_seconds, int window) {
    if (code.size() != 6) return std::nullopt;
    for (char c : code)
        if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t step = unix_seconds / 30;
    // Goes from the oldest step to the newest: at second 95 the step is 3, and a window of 1 tries
    // 2, 3 and 4.
    for (int d = -window; d <= window; ++d) {
        const std::int64_t s = step + d;
        if (s < 0) continue;
        if (same_text(hotp(secret, static_cast<std::uint64_t>(s), 6), code)) return s;
    }
    return std::nullopt;
}

std::string totp_uri(std::string_view issuer, std::string_view account, std::string_view secret) {
    auto encode = [](std::string_view s) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    return "otpauth://totp/" + encode(issuer) + ":" + encode(account) +
           "?secret=" + base32_encode(secret) + "&issuer=" + encode(issuer) +
           "&algorithm=SHA1&digits=6&period=30";
}

}  // namespace orvex::signin
