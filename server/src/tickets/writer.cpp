// Ticket JSON from rows: the stored lists taken as they are when they are already in the
// serializer's form, strings escaped and times formatted without building a JSON tree.
#include "tickets/writer.hpp"

#include "app/context.hpp"
#include "tickets/columns.hpp"

#include <boost/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace orvex::tickets {

namespace json = boost::json;

namespace {

// Whether `text` is JSON exactly as boost::json::serialize writes it, so that parsing and
// serializing it again gives the same bytes: no blanks, integers without fraction or exponent,
// only the escapes the serializer makes, valid UTF-8, no repeated keys. Anything it is unsure
// of counts as not canonical; the caller then takes the long way.
class CanonicalJson {
public:
    static bool array(std::string_view text) {
        CanonicalJson scan(text);
        return !text.empty() && text.front() == '[' && scan.value(0) && scan.p_ == scan.end_;
    }

private:
    explicit CanonicalJson(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

    bool value(int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '[':
                return list(depth + 1);
            case '{':
                return object(depth + 1);
            case '"':
                return string();
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                return number();
        }
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }
    bool number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        if (*p_ == '0') {
            ++p_;
            if (p_ - start != 1) return false;  // "-0"
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ - start > 18) return false;  // may not fit a signed 64-bit integer
        return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }
    bool list(int depth) {
        if (depth > kDepth) return false;
        ++p_;
        if (p_ != end_ && *p_ == ']') return ++p_, true;
        for (;;) {
            if (!value(depth) || p_ == end_) return false;
            if (*p_ == ']') return ++p_, true;
            if (*p_++ != ',') return false;
        }
    }
    bool object(int depth) {
        if (depth > kDepth) return false;
        ++p_;
        if (p_ != end_ && *p_ == '}') return ++p_, true;
        std::array<std::string_view, 24> keys;
        std::size_t count = 0;
        for (;;) {
            if (p_ == end_ || *p_ != '"' || count == keys.size()) return false;
            const char* key = p_;
            if (!string()) return false;
            std::string_view name(key, static_cast<std::size_t>(p_ - key));
            for (std::size_t k = 0; k < count; ++k)
                if (keys[k] == name) return false;
            keys[count++] = name;
            if (p_ == end_ || *p_++ != ':') return false;
            if (!value(depth) || p_ == end_) return false;
            if (*p_ == '}') return ++p_, true;
            if (*p_++ != ',') return false;
        }
    }
    bool string() {
        ++p_;
        for (;;) {
            // Eight plain ASCII bytes at a time, then two-byte UTF-8 letters (Cyrillic) at once.
            while (end_ - p_ >= 8 && plain_ascii8(p_)) p_ += 8;
            while (end_ - p_ >= 2 && two_byte_letter(p_)) p_ += 2;
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++p_;
                continue;
            }
            if (c == '"') return ++p_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (!utf8()) {
                return false;
            }
        }
    }
    // Whether the eight bytes at `p` are all ASCII from 0x20 and none is '"' or '\\'.
    static bool plain_ascii8(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        const std::uint64_t below = (w - ones * 0x20) & ~w & highs;
        return ((w & highs) | below | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) ==
               0;
    }
    // A well-formed two-byte UTF-8 sequence (lead 0xC2..0xDF, one continuation byte).
    static bool two_byte_letter(const char* p) {
        const auto a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
        return a >= 0xC2 && a <= 0xDF && (b & 0xC0) == 0x80;
    }
    // The serializer writes \" \\ \b \t \n \f \r and \u00xx (lower-case) for other controls.
    bool escape() {
        if (end_ - p_ < 2) return false;
        switch (p_[1]) {
            case '"':
            case '\\':
            case 'b':
            case 't':
            case 'n':
            case 'f':
            case 'r':
                p_ += 2;
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
        const char hi = p_[4], lo = p_[5];
        int low;
        if (lo >= '0' && lo <= '9')
            low = lo - '0';
        else if (lo >= 'a' && lo <= 'f')
            low = lo - 'a' + 10;
        else
            return false;
        if (hi != '0' && hi != '1') return false;
        const int code = (hi - '0') * 16 + low;
        if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r')
            return false;
        p_ += 6;
        return true;
    }
    bool utf8() {
        const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto c = b(0);
        std::ptrdiff_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ < n || b(1) < lo || b(1) > hi) return false;
        for (std::ptrdiff_t i = 2; i < n; ++i)
            if (b(i) < 0x80 || b(i) > 0xBF) return false;
        p_ += n;
        return true;
    }

    static constexpr int kDepth = 16;
    const char* p_;
    const char* end_;
};

// A column as Row::opt_integer reads it.
std::optional<std::int64_t> integer_of(const db::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Bytes that a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

// Whether any of the eight bytes at `p` is a control, '"' or '\\'.
bool needs_escape(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto zero_byte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // Bytes below 0x20, but not those at 0x80 or above (they are part of UTF-8 text).
    const std::uint64_t below = (w - ones * 0x20) & ~w & highs;
    return (below | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

// The same text as iso8601(), without the C library's formatting.
void append_time(std::string& out, std::int64_t ms) {
    const std::int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const auto millis = static_cast<int>(ms - secs * 1000);
    std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const auto rest = static_cast<int>(secs - days * 86400);
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999) {
        out.push_back('"');
        out += iso8601(ms);
        out.push_back('"');
        return;
    }
    char b[26] = {'"'};
    auto two = [&](int at, unsigned v) {
        b[at] = static_cast<char>('0' + v / 10);
        b[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(1, static_cast<unsigned>(year / 100));
    two(3, static_cast<unsigned>(year % 100));
    b[5] = '-';
    two(6, month);
    b[8] = '-';
    two(9, day);
    b[11] = 'T';
    two(12, static_cast<unsigned>(rest / 3600));
    b[14] = ':';
    two(15, static_cast<unsigned>(rest / 60 % 60));
    b[17] = ':';
    two(18, static_cast<unsigned>(rest % 60));
    b[20] = '.';
    b[21] = static_cast<char>('0' + millis / 100);
    two(22, static_cast<unsigned>(millis % 100));
    b[24] = 'Z';
    b[25] = '"';
    out.append(b, sizeof b);
}

}  // namespace

std::string_view text_of(const db::Value& v, std::string& scratch) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<db::Blob>(&v)) return b->bytes;
    if (auto* i = std::get_if<std::int64_t>(&v)) return scratch = std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return scratch = std::to_string(*d);
    return {};
}

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Eight bytes at a time while none of them needs an escape.
        while (i + 8 <= s.size() && !needs_escape(s.data() + i)) i += 8;
        if (i == s.size()) break;
        const auto ch = static_cast<unsigned char>(s[i]);
        if (!kEscaped[ch]) continue;
        out.append(s.data() + plain, i - plain);
        plain = i + 1;
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
                out.append(u, sizeof u);
            }
        }
    }
    out.append(s.data() + plain, s.size() - plain);
    out.push_back('"');
}

// Where the columns of ticket_json stand in the rows of one query.
struct TicketWriter::Columns {
    std::size_t id = 0, short_number = 0;
    std::array<std::size_t, kFields.size()> fields{};
};

TicketWriter::TicketWriter() = default;
TicketWriter::~TicketWriter() = default;

void TicketWriter::append(std::string& out, const db::Row& row) {
    if (!columns_ || columns_names_ != &row.columns()) {
        auto index = [&](std::string_view name) {
            const auto& names = row.columns();
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name) return i;
            throw std::out_of_range("no column " + std::string(name));
        };
        auto cols = std::make_unique<Columns>();
        cols->id = index("id");
        cols->short_number = index("short_number");
        for (std::size_t i = 0; i < kFields.size(); ++i) cols->fields[i] = index(kFields[i].column);
        columns_ = std::move(cols);
        columns_names_ = &row.columns();
    }
    const Columns& cols = *columns_;
    // ,"wire": of every field.
    static const auto keys = [] {
        std::array<std::string, kFields.size()> k;
        for (std::size_t i = 0; i < kFields.size(); ++i)
            k[i] = std::string(",\"") + kFields[i].wire + "\":";
        return k;
    }();
    std::string scratch;
    auto field = [&](std::size_t i) {
        const Field& f = kFields[i];
        const db::Value& v = row.at(cols.fields[i]);
        out += keys[i];
        switch (f.kind) {
            case Kind::text:
                append_string(out, text_of(v, scratch));
                break;
            case Kind::opt_text:
                if (std::holds_alternative<std::nullptr_t>(v))
                    out += "null";
                else
                    append_string(out, text_of(v, scratch));
                break;
            case Kind::time:
            case Kind::opt_time:
                if (auto ms = integer_of(v))
                    append_time(out, *ms);
                else
                    out += "null";
                break;
            case Kind::array:
                append_array(out, text_of(v, scratch));
                break;
        }
    };
    out += "{\"id\":";
    append_string(out, text_of(row.at(cols.id), scratch));
    out += ",\"shortId\":\"";
    out += std::to_string(integer_of(row.at(cols.short_number)).value_or(0));
    out.push_back('"');
    // Without a field stage the last field takes its place, as erasing it from the object does.
    constexpr std::size_t stage = 9, last = kFields.size() - 1;
    static_assert(std::string_view(kFields[stage].wire) == "fieldStage");
    const bool staged = !std::holds_alternative<std::nullptr_t>(row.at(cols.fields[stage]));
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        std::size_t at = i;
        if (!staged) {
            if (i == last) break;
            if (i == stage) at = last;
        }
        field(at);
    }
    out.push_back('}');
}

// A stored list as parse_array() and the serializer give it, built in a scratch arena.
void TicketWriter::append_array(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "[]";
        return;
    }
    // What the server stored itself is already in the serializer's form.
    if (CanonicalJson::array(text)) {
        out += text;
        return;
    }
    json::monotonic_resource arena(arena_, sizeof arena_);
    boost::system::error_code ec;
    auto v = json::parse(text, ec, json::storage_ptr(&arena));
    if (ec || !v.is_array()) {
        out += "[]";
        return;
    }
    json::serializer sr;
    sr.reset(&v);
    char chunk[4096];
    while (!sr.done()) out += sr.read(chunk);
}

}  // namespace orvex::tickets
