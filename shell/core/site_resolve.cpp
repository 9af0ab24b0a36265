/*
 * Maps a request path to an entry of the site table. resolveSitePath drops one trailing slash,
 * decodes the escapes, tries up to three keys and then falls back to the root page. Decoding runs
 * in two passes, bytes first and UTF-8 repair second, because one character may be spread over
 * several escapes.
 */
#include "site_resolve.h"

namespace orvex::shell {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0. When 0, `bad` receives the length of
// the maximal ill-formed subpart, which is replaced by one U+FFFD.
std::size_t utf8Sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // lo and hi bound the second byte only: E0 and F0 raise the floor to shut out overlong forms,
    // ED lowers the ceiling to shut out surrogates, and F4 stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        // Bytes accepted so far count as one bad run if a later one fails: E2 82 41 gives one
        // U+FFFD for E2 82, and 41 is then read afresh.
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string percentDecodeUtf8Lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%" in the last two places is copied as it
        // is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int h = hexValue(text[i + 1]);
            const int l = hexValue(text[i + 2]);
            if (h >= 0 && l >= 0) {
                bytes.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 1;
        const std::size_t len = utf8Sequence(bytes, i, bad);
        if (len > 0) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

std::optional<ResolvedFile> resolveSitePath(const SiteTable& table, std::string_view path) {
    // Removed before decoding, so a trailing "%2F" is not dropped and stays part of the key.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string candidate = percentDecodeUtf8Lossy(path);
    // Both "" and "/" arrive here empty and ask for the root page by name, so finding it does not
    // count as a fallback.
    if (candidate.empty()) {
        candidate = "index.html";
    } else if (candidate.front() == '/') {
        candidate.erase(0, 1);
    }
    const std::string base = "/" + candidate;
    // The first hit wins: "/cabinet/" tries "/cabinet", "/cabinet.html", then
    // "/cabinet/index.html".
    for (const std::string& key : {base, base + ".html", base + "/index.html"}) {
        if (auto file = table.find(key)) return ResolvedFile{*file, false};
    }
    if (auto root = table.find("/index.html")) return ResolvedFile{*root, true};
    return std::nullopt;
}

}  // namespace orvex::shell
