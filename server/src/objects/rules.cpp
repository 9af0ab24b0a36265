/*
 * Works on lift numbers and lists of ids, with no database involved. A number is decoded code
 * point by code point, stripped of white space, lowered and encoded again, and repeats within one
 * request are found by that form. Separate helpers trim text and put part of a list into a new
 * order. No state is kept between calls, so their order does not matter.
 */
#include "objects/rules.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace orvex::objects {

namespace {

// Decodes one UTF-8 code point at `i`; invalid bytes are taken one by one as they are.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A stray continuation byte, an impossible lead byte or a sequence cut off by the end of the
    // text uses up one byte, so the caller's loop still moves on.
    if (len == 1 || i + len > s.size()) {
        ++i;
        return 0xFFFD0000u | c;  // marks a raw byte, written back unchanged
    }
    // The mask keeps the payload bits of the lead byte: D0 81 gives 10 hex here, then 401 hex
    // after the next byte, which is Ё.
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc >> 6) != 0x2) {
            // Only the lead byte is used up; the byte that broke the sequence is decoded afresh by
            // the next call.
            ++i;
            return 0xFFFD0000u | c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    // The raw-byte mark lies above the Unicode range, so it has to be tested before the length
    // cases, or the last branch would write four bytes for it.
    if ((cp & 0xFFFF0000u) == 0xFFFD0000u) {
        out.push_back(static_cast<char>(cp & 0xFF));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Includes the zero width space 200B and the byte order mark FEFF. A raw byte A0 carries its mark,
// so it is not mistaken for the no-break space.
bool is_space(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200B) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

char32_t to_lower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F) return cp + 32;  // А-Я
    if (cp >= 0x0400 && cp <= 0x040F) return cp + 80;  // Ѐ-Џ, Ё among them
    return cp;
}

}  // namespace

std::string normalize_number(std::string_view number) {
    std::string out;
    out.reserve(number.size());
    for (std::size_t i = 0; i < number.size();) {
        char32_t cp = next_code_point(number, i);
        if (is_space(cp)) continue;
        append_utf8(out, to_lower(cp));
    }
    return out;
}

std::string trim(std::string_view text) {
    // Cuts ASCII blanks only, unlike is_space, and leaves blanks inside the text alone.
    const char* spaces = " \t\r\n\f\v";
    auto begin = text.find_first_not_of(spaces);
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(spaces);
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::string> trimmed_or_null(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::vector<std::string>> reorder_keeping_slots(
    const std::vector<std::string>& current, const std::vector<std::string>& requested) {
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < current.size(); ++i) place.emplace(current[i], i);
    std::set<std::string> seen;
    std::vector<std::size_t> slots;
    for (const auto& id : requested) {
        auto it = place.find(id);
        if (it == place.end() || !seen.insert(id).second) return std::nullopt;
        slots.push_back(it->second);
    }
    // Sorting the places frees them from the ids that held them. With current A B C D and request
    // D B, the places 3 and 1 become 1 and 3, and the result is A D C B.
    std::sort(slots.begin(), slots.end());
    std::vector<std::string> result = current;
    for (std::size_t k = 0; k < requested.size(); ++k) result[slots[k]] = requested[k];
    return result;
}

std::vector<RepeatInRequest> repeats_in_request(const std::vector<NumberedLift>& lifts) {
    std::vector<RepeatInRequest> repeats;
    // Two sets, so a factory number equal to another lift's registration number is no repeat.
    std::unordered_set<std::string> factory, registration;
    for (std::size_t i = 0; i < lifts.size(); ++i) {
        // One entry per lift is enough to name it; the factory number is checked first.
        bool reported = false;
        const auto check = [&](const std::optional<std::string>& number,
                               std::unordered_set<std::string>& seen) {
            if (!number) return;
            std::string norm = normalize_number(*number);
            // A number made of white space alone counts as absent; otherwise two blank ones would
            // be repeats of each other.
            if (norm.empty()) return;
            // The insert comes first in the condition, so a number is remembered even when its
            // lift has already been reported.
            if (!seen.insert(norm).second && !reported) {
                repeats.push_back({i, trim(*number)});
                reported = true;
            }
        };
        check(lifts[i].factory_number, factory);
        check(lifts[i].registration_number, registration);
    }
    return repeats;
}

}  // namespace orvex::objects
