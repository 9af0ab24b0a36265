#include "tickets/tickets.hpp"
#include "tickets/lifecycle.hpp"

#include "http/errors.hpp"
#include "objects/register.hpp"
#include "http/body.hpp"
#include "tickets/fields.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cctype>

namespace orvex::tickets {

namespace json = boost::json;
using http::ApiError;

namespace {

enum class Kind { text, opt_text, time, opt_time, array };

struct Field {
    const char* wire;
    const char* column;
    Kind kind;
    bool editable;  // may be changed by PATCH
};

// Wire name ↔ column. The order is the order of the JSON answer.
constexpr std::array kFields{
    Field{"objectId", "object_id", Kind::text, true},
    Field{"objectName", "object_name", Kind::text, true},
    Field{"liftId", "lift_id", Kind::opt_text, true},
    Field{"liftName", "lift_name", Kind::opt_text, true},
    Field{"liftNumber", "lift_number", Kind::opt_text, true},
    Field{"entrance", "entrance", Kind::opt_text, true},
    Field{"description", "description", Kind::text, true},
    Field{"ticketType", "ticket_type", Kind::text, true},
    Field{"status", "status", Kind::text, true},
    Field{"fieldStage", "field_stage", Kind::opt_text, true},
    Field{"eventTime", "event_time", Kind::opt_time, true},
    Field{"resolutionTime", "resolution_time", Kind::opt_time, true},
    Field{"createdAt", "created_at", Kind::time, false},
    Field{"updatedAt", "updated_at", Kind::time, false},
    Field{"acceptedAt", "accepted_at", Kind::opt_time, true},
    Field{"enRouteAt", "en_route_at", Kind::opt_time, true},
    Field{"arrivedAt", "arrived_at", Kind::opt_time, true},
    Field{"enRouteEtaAt", "en_route_eta_at", Kind::opt_time, true},
    Field{"evacuatedAt", "evacuated_at", Kind::opt_time, true},
    Field{"creatorId", "creator_id", Kind::opt_text, false},
    Field{"creatorName", "creator_name", Kind::opt_text, false},
    Field{"assignedMechanicId", "assigned_mechanic_id", Kind::opt_text, true},
    Field{"assignedMechanicName", "assigned_mechanic_name", Kind::opt_text, true},
    Field{"photos", "photos", Kind::array, true},
    Field{"timeline", "timeline", Kind::array, false},
    Field{"completionReport", "completion_report", Kind::opt_text, true},
    Field{"completionReportMediaUrls", "completion_report_media_urls", Kind::array, true},
    Field{"source", "source", Kind::text, false},
    Field{"sourceRecordingId", "source_recording_id", Kind::opt_text, false},
    Field{"chatId", "chat_id", Kind::opt_text, true},
};

const Field* field_by_wire(std::string_view wire) {
    for (const auto& f : kFields)
        if (wire == f.wire) return &f;
    return nullptr;
}

constexpr std::array kStatuses{"proposed", "new",       "in_progress",
                               "waiting",  "completed", "archived"};

const char* status_label(const std::string& status) {
    if (status == "proposed") return "На проверку";
    if (status == "new") return "Новая";
    if (status == "in_progress") return "В работе";
    if (status == "waiting") return "Ожидание";
    if (status == "completed") return "Выполнена";
    if (status == "archived") return "В архиве";
    return "Изменен статус";
}

json::value parse_array(const std::string& text) {
    if (text.empty()) return json::array{};
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return !ec && v.is_array() ? v : json::value(json::array{});
}

// A value of the request for one field, checked and turned into what the column stores.
db::Value column_value(const Field& f, const json::value& v) {
    const http::Body one(json::object{{f.wire, v}});
    switch (f.kind) {
        case Kind::text:
            return one.text(fields::column_text(f.wire)).value_or("");
        case Kind::opt_text:
            if (auto text = one.text(fields::column_text(f.wire))) return *text;
            return nullptr;
        case Kind::time:
        case Kind::opt_time:
            if (auto ms = one.time(fields::column_time(f.wire))) return *ms;
            return nullptr;
        case Kind::array: {
            if (v.is_null()) return std::string("[]");
            if (!v.is_array()) one.fail(f.wire, "Передайте список.");
            for (const auto& item : v.as_array())
                if (!item.is_string() && !item.is_object())
                    one.fail(f.wire, "Передайте список файлов.");
            return json::serialize(v);
        }
    }
    return nullptr;
}

// The next change stamp of the company: milliseconds of now, but always above the last one,
// so the order of changes is strict even when the clock stands still or steps back.
std::int64_t next_stamp(db::Connection& c, const std::string& company, std::int64_t now_ms) {
    c.execute(
        "INSERT INTO ticket_counters (company_id) VALUES (?) ON CONFLICT (company_id) DO NOTHING",
        {company});
    c.execute("UPDATE ticket_counters SET last_stamp = MAX(?, last_stamp + 1) WHERE company_id = ?",
              {now_ms, company});
    return c.query_one("SELECT last_stamp FROM ticket_counters WHERE company_id = ?", {company})
        ->integer("last_stamp");
}

std::int64_t take_number(db::Connection& c, const std::string& company) {
    c.execute(
        "INSERT INTO ticket_counters (company_id) VALUES (?) ON CONFLICT (company_id) DO NOTHING",
        {company});
    c.execute("UPDATE ticket_counters SET last_number = last_number + 1 WHERE company_id = ?",
              {company});
    return c.query_one("SELECT last_number FROM ticket_counters WHERE company_id = ?", {company})
        ->integer("last_number");
}

// The ticket's object must be one of the company's and the lift one of that object's.
void check_object_and_lift(db::Connection& c, const Caller& who, const std::string& object_id,
                           const std::optional<std::string>& lift_id) {
    if (!who.sees_object(object_id))
        throw http::forbidden("object_forbidden", "Нет доступа к объекту.");
    if (!objects::object_exists(c, who.company_id, object_id))
        throw http::invalid_field("objectId", "Объект не найден.");
    if (lift_id && !lift_id->empty() && !objects::lift_on_object(c, *lift_id, object_id))
        throw http::invalid_field("liftId", "Лифт не найден у этого объекта.");
}

json::object timeline_event(const std::string& type, const std::string& title, std::int64_t at,
                            const std::string& actor) {
    json::object e{{"id", random_token(9)}, {"type", type}, {"timestamp", iso8601(at)}};
    if (!title.empty()) e["title"] = title;
    if (!actor.empty()) e["actor"] = actor;
    return e;
}

// Whether the caller may see a stored ticket at all.
bool sees(const Caller& who, const db::Row& row) {
    if (!who.sees_object(row.text("object_id"))) return false;
    if (!own_only(who)) return true;
    return row.opt_text("creator_id").value_or("") == who.user_key() ||
           row.opt_text("assigned_mechanic_id").value_or("") == who.user_key();
}

std::optional<db::Row> load_row(db::Connection& c, const std::string& company,
                                const std::string& id) {
    return c.query_one("SELECT * FROM tickets WHERE id = ? AND company_id = ?", {id, company});
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

}  // namespace

std::string normalize_status(std::string status) {
    return status == "inProgress" ? std::string("in_progress") : status;
}

bool known_status(const std::string& status) {
    return std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end();
}

bool is_uuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

json::object ticket_json(const db::Row& row) {
    json::object o;
    o["id"] = row.text("id");
    o["shortId"] = std::to_string(row.integer("short_number"));
    for (const auto& f : kFields) {
        switch (f.kind) {
            case Kind::text:
                o[f.wire] = row.text(f.column);
                break;
            case Kind::opt_text:
                if (auto v = row.opt_text(f.column))
                    o[f.wire] = *v;
                else
                    o[f.wire] = nullptr;
                break;
            case Kind::time:
            case Kind::opt_time:
                if (auto v = row.opt_integer(f.column))
                    o[f.wire] = iso8601(*v);
                else
                    o[f.wire] = nullptr;
                break;
            case Kind::array:
                o[f.wire] = parse_array(row.text(f.column));
                break;
        }
    }
    // A field stage belongs only to tickets in progress.
    if (o["fieldStage"].is_null()) o.erase("fieldStage");
    return o;
}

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

// A column as Row::text reads it.
std::string_view text_of(const db::Value& v, std::string& scratch) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<db::Blob>(&v)) return b->bytes;
    if (auto* i = std::get_if<std::int64_t>(&v)) return scratch = std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return scratch = std::to_string(*d);
    return {};
}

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

// A JSON string, escaped as boost::json::serialize escapes it.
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

std::optional<json::object> find_ticket(db::Connection& c, const Caller& who,
                                        const std::string& id) {
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees(who, *row)) return std::nullopt;
    return ticket_json(*row);
}

json::object insert_ticket(db::Connection& c, std::int64_t now_ms, const std::string& company_id,
                           const std::string& id, const json::object& fields) {
    std::string columns = "id, company_id, short_number, created_at, updated_at, change_stamp";
    std::string marks = "?, ?, ?, ?, ?, ?";
    auto number = take_number(c, company_id);
    auto stamp = next_stamp(c, company_id, now_ms);
    std::int64_t created = now_ms;
    if (auto it = fields.find("createdAt"); it != fields.end() && it->value().is_string())
        created = parse_iso8601(std::string(it->value().as_string())).value_or(now_ms);
    std::vector<db::Value> values{id, company_id, number, created, now_ms, stamp};
    for (const auto& f : kFields) {
        if (std::string_view(f.column) == "created_at" ||
            std::string_view(f.column) == "updated_at")
            continue;
        auto it = fields.find(f.wire);
        if (it == fields.end()) continue;
        columns += std::string(", ") + f.column;
        marks += ", ?";
        json::value v = it->value();
        if (std::string_view(f.wire) == "status" && v.is_string())
            v = normalize_status(std::string(v.as_string()));
        values.push_back(column_value(f, v));
    }
    c.execute("INSERT INTO tickets (" + columns + ") VALUES (" + marks + ")", values);
    return ticket_json(*load_row(c, company_id, id));
}

CreateResult create_ticket(Context& ctx, const Caller& who, const json::object& body,
                           const std::string& idempotency_key) {
    if (!who.can("tickets.create")) throw http::forbidden();
    const http::Body in(body);
    auto body_id = in.text(fields::id);
    std::string id;
    if (!idempotency_key.empty() || body_id) {
        if (!body_id || *body_id != idempotency_key)
            throw http::bad_request("idempotency_mismatch",
                                    "The ticket id must equal the Idempotency-Key header.");
        id = lower(*body_id);
        if (!is_uuid(id)) in.fail("id", "Идентификатор заявки должен быть UUID.");
    } else {
        // A plain creation without a key: the server makes the id.
        unsigned char raw[16];
        randombytes_buf(raw, sizeof raw);
        raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
        raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
        static const char* hex = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
            id += hex[raw[i] >> 4];
            id += hex[raw[i] & 0x0f];
        }
    }

    auto& c = ctx.conn();
    db::Transaction tx(c);
    if (auto existing = c.query_one("SELECT company_id FROM tickets WHERE id = ?", {id})) {
        // Another company's id is refused the same way as a malformed one: nothing about it leaks.
        if (existing->text("company_id") != who.company_id)
            throw http::conflict("id_unavailable", "This ticket id cannot be used.");
        auto row = load_row(c, who.company_id, id);
        if (!sees(who, *row))
            throw http::conflict("id_unavailable", "This ticket id cannot be used.");
        return {ticket_json(*row), false};
    }
    if (c.query_one("SELECT 1 FROM ticket_tombstones WHERE ticket_id = ?", {id}))
        throw http::conflict("id_unavailable", "This ticket id cannot be used.");

    auto object_id = in.required_text(fields::object_id);
    auto lift_id = in.text(fields::lift_id);
    in.required_text(fields::description);
    in.required_text(fields::ticket_type);
    check_object_and_lift(c, who, object_id, lift_id);

    auto now = ctx.clock.now_ms();
    json::object fields;
    for (const char* name :
         {"objectId", "objectName", "liftId", "liftName", "liftNumber", "entrance", "description",
          "ticketType", "assignedMechanicId", "assignedMechanicName", "eventTime"}) {
        if (auto it = body.find(name); it != body.end()) fields[name] = it->value();
    }
    if (auto it = fields.find("assignedMechanicId");
        it != fields.end() && it->value().is_string() && it->value().as_string().empty())
        fields["assignedMechanicId"] = nullptr;
    fields["status"] = "new";
    fields["source"] = "manual";
    fields["creatorId"] = who.user_key();
    fields["creatorName"] =
        who.user_name.empty() ? json::value(nullptr) : json::value(who.user_name);
    auto ticket = insert_ticket(c, now, who.company_id, id, fields);
    json::array timeline{timeline_event("created", "", now, who.user_name)};
    c.execute("UPDATE tickets SET timeline = ? WHERE id = ?", {json::serialize(timeline), id});
    tx.commit();
    ticket["timeline"] = timeline;
    ctx.publish_change(who.company_id, "tickets");
    return {ticket, true};
}

json::object update_ticket(Context& ctx, const Caller& who, const std::string& id,
                           const json::object& body) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees(who, *row)) throw http::not_found("ticket_not_found", "Заявка не найдена.");

    const http::Body in(body);
    if (auto ms = in.time(fields::expected_updated_at)) {
        if (*ms != row->integer("updated_at"))
            throw http::conflict("ticket_changed", "Заявка уже изменена. Обновите ее и повторите.");
    }
    lifecycle::authorize_update(who, *row, body);

    const auto current_status = row->text("status");
    const bool manager = who.can("tickets.update.any");
    const bool mine =
        row->opt_text("assigned_mechanic_id").value_or("") == who.user_key();
    // Fields a ticket cannot be without: a null would store an empty value that no screen or
    // transition can repair (and a null status none of the lifecycle could finish).
    for (const char* key : {"status", "ticketType", "objectId", "objectName"}) {
        auto it = body.find(key);
        if (it != body.end() &&
            (it->value().is_null() || (it->value().is_string() && it->value().as_string().empty())))
            in.fail(key, "Поле не может быть пустым.");
    }
    std::optional<std::string> new_status;
    if (auto s = in.text(fields::status)) {
        new_status = normalize_status(*s);
        if (!known_status(*new_status)) in.fail("status", "Неизвестный статус заявки.");
    }
    // Accepting a new ticket: "in_progress" with oneself as the engineer.
    const bool accepting = current_status == "new" && new_status == "in_progress" &&
                           in.text(fields::mechanic_id).value_or("") == who.user_key() &&
                           who.can("tickets.action.accept");
    if (!manager && !mine && !accepting) throw http::forbidden();
    if (!manager) {
        for (const char* key :
             {"objectId", "objectName", "liftId", "liftName", "liftNumber", "ticketType"}) {
            if (body.contains(key) && !(std::string_view(key) == "ticketType" && mine))
                throw http::forbidden("forbidden", "Недостаточно прав для этого действия.");
        }
    }

    std::string sets;
    std::vector<db::Value> values;
    for (const auto& [key, value] : body) {
        const Field* f = field_by_wire(key);
        if (!f || !f->editable) continue;
        json::value v = value;
        if (std::string_view(f->wire) == "status") v = *new_status;
        if (std::string_view(f->wire) == "assignedMechanicId" && v.is_string() &&
            v.as_string().empty())
            v = nullptr;
        sets += std::string(sets.empty() ? "" : ", ") + f->column + " = ?";
        values.push_back(column_value(*f, v));
    }
    if (body.contains("objectId") || body.contains("liftId")) {
        auto object_id = body.contains("objectId") ? in.required_text(fields::object_id)
                                                   : row->text("object_id");
        auto lift_id =
            body.contains("liftId") ? in.text(fields::lift_id) : row->opt_text("lift_id");
        check_object_and_lift(c, who, object_id, lift_id);
    }

    auto now = ctx.clock.now_ms();
    auto timeline = parse_array(row->text("timeline")).as_array();
    auto title = in.text(fields::timeline_title).value_or("");
    if (new_status && *new_status != current_status) {
        if (*new_status == "in_progress" && row->is_null("accepted_at") &&
            !body.contains("acceptedAt")) {
            sets += std::string(sets.empty() ? "" : ", ") + "accepted_at = ?";
            values.push_back(now);
        }
        // Back from the archive is no new completion: the completion time stays the first one.
        timeline.push_back(*new_status == "completed" && current_status != "archived"
                               ? timeline_event("completed", title, now, who.user_name)
                               : timeline_event("statusChanged",
                                                title.empty() ? status_label(*new_status) : title,
                                                now, who.user_name));
    } else if (!title.empty()) {
        timeline.push_back(timeline_event("statusChanged", title, now, who.user_name));
    }
    if (auto mech = in.text(fields::mechanic_id);
        mech && !mech->empty() && *mech != row->opt_text("assigned_mechanic_id").value_or("")) {
        timeline.push_back(timeline_event(
            "mechanicAssigned", in.text(fields::mechanic_name).value_or(""), now, who.user_name));
    }
    auto stamp = next_stamp(c, who.company_id, now);
    sets +=
        std::string(sets.empty() ? "" : ", ") + "timeline = ?, updated_at = ?, change_stamp = ?";
    values.push_back(json::serialize(timeline));
    values.push_back(now);
    values.push_back(stamp);
    values.push_back(id);
    values.push_back(who.company_id);
    c.execute("UPDATE tickets SET " + sets + " WHERE id = ? AND company_id = ?", values);
    auto out = ticket_json(*load_row(c, who.company_id, id));
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
    return out;
}

namespace {
void remove_row(db::Connection& c, const std::string& company, const std::string& id,
                std::int64_t now) {
    auto stamp = next_stamp(c, company, now);
    c.execute("DELETE FROM tickets WHERE id = ? AND company_id = ?", {id, company});
    c.execute(
        "INSERT INTO ticket_tombstones (company_id, ticket_id, change_stamp, deleted_at) VALUES "
        "(?, ?, ?, ?) "
        "ON CONFLICT (company_id, ticket_id) DO UPDATE SET change_stamp = excluded.change_stamp, "
        "deleted_at = excluded.deleted_at",
        {company, id, stamp, now});
    // Clients sync within a day of their cursor; a month of tombstones is plenty.
    c.execute("DELETE FROM ticket_tombstones WHERE company_id = ? AND deleted_at < ?",
              {company, now - std::int64_t{30} * 24 * 3600 * 1000});
}
}  // namespace

void delete_ticket(Context& ctx, const Caller& who, const std::string& id) {
    if (!who.can("tickets.delete")) throw http::forbidden();
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees(who, *row)) throw http::not_found("ticket_not_found", "Заявка не найдена.");
    remove_row(c, who.company_id, id, ctx.clock.now_ms());
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
}

void quick_action(Context& ctx, const Caller& who, const std::string& id,
                  const std::string& action) {
    if (action != "approve" && action != "reject")
        throw http::invalid_field("action", std::string(fields::quick_action.message));
    if (!who.can("tickets.proposed.list") && !who.can("tickets.update.any"))
        throw http::forbidden();
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees(who, *row)) throw http::not_found("ticket_not_found", "Заявка не найдена.");
    if (row->text("status") != "proposed")
        throw http::conflict("not_proposed", "Заявка уже рассмотрена.");
    auto now = ctx.clock.now_ms();
    if (action == "reject") {
        remove_row(c, who.company_id, id, now);
    } else {
        auto timeline = parse_array(row->text("timeline")).as_array();
        timeline.push_back(timeline_event("statusChanged", "Ticket published", now, who.user_name));
        c.execute(
            "UPDATE tickets SET status = 'new', timeline = ?, updated_at = ?, change_stamp = ? "
            "WHERE id = ?",
            {json::serialize(timeline), now, next_stamp(c, who.company_id, now), id});
    }
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
}

ListPage list_tickets(db::Connection& c, const Caller& who, const ListQuery& q) {
    auto limit = std::clamp<std::int64_t>(q.limit, 1, 500);
    std::string sql = "SELECT * FROM tickets WHERE company_id = ? AND status <> 'proposed'";
    std::vector<db::Value> params{who.company_id};
    if (q.object_id) {
        sql += " AND object_id = ?";
        params.emplace_back(*q.object_id);
    }
    if (q.status) {
        sql += " AND status = ?";
        params.emplace_back(normalize_status(*q.status));
    }
    if (q.before) {
        sql += " AND created_at < ?";
        params.emplace_back(*q.before);
    }
    sql += " ORDER BY created_at DESC, id DESC";
    ListPage page;
    std::int64_t last_created = 0;
    std::int64_t taken = 0;
    // Scope is applied while reading, so a page is full only with tickets the caller may see.
    for (const auto& row : c.query(sql, params)) {
        if (!sees(who, row)) continue;
        if (taken == limit) {
            page.next_cursor = iso8601(last_created);
            break;
        }
        page.items.push_back(ticket_json(row));
        last_created = row.integer("created_at");
        ++taken;
    }
    return page;
}

json::array proposed_tickets(db::Connection& c, const Caller& who) {
    json::array out;
    for (const auto& row : c.query("SELECT * FROM tickets WHERE company_id = ? AND status = "
                                   "'proposed' ORDER BY created_at DESC",
                                   {who.company_id})) {
        // A proposed ticket may come without an object; those are for every reviewer.
        auto object = row.text("object_id");
        if (!object.empty() && !who.sees_object(object)) continue;
        out.push_back(ticket_json(row));
    }
    return out;
}

std::int64_t next_short_number(db::Connection& c, const std::string& company_id) {
    auto row =
        c.query_one("SELECT last_number FROM ticket_counters WHERE company_id = ?", {company_id});
    return (row ? row->integer("last_number") : 0) + 1;
}

std::string sync_answer(db::Connection& c, const Caller& who, std::optional<std::int64_t> since,
                        const std::optional<std::string>& since_id, std::size_t page_size) {
    page_size = std::max<std::size_t>(page_size, 1);
    const auto limit = static_cast<std::int64_t>(page_size) + 1;
    const std::int64_t from = since.value_or(-1);
    // Without a continuation id the cursor itself is already answered: strictly after it.
    const bool tie = since && since_id && !since_id->empty();
    const std::string after_id = tie ? *since_id : std::string();
    // The lowest stamp a row of the answer can have: a range the stamp index can seek to, so a
    // page costs its own rows and not every change before the cursor.
    const std::int64_t lowest = tie ? from : from + 1;
    db::ReadSnapshot snapshot(c);

    // Keyset: (stamp, id) strictly after the cursor. Stamps are unique per company, the id only
    // breaks ties for a cursor that a client built by hand.
    std::vector<db::Row> gone;
    if (since) {
        gone = c.query(
            "SELECT ticket_id, change_stamp FROM ticket_tombstones WHERE company_id = ? AND "
            "change_stamp >= ? AND (change_stamp > ? OR ticket_id > ?) ORDER BY change_stamp, "
            "ticket_id LIMIT ?",
            {who.company_id, lowest, from, after_id, limit});
    }
    auto counter = c.query_one("SELECT last_stamp FROM ticket_counters WHERE company_id = ?",
                               {who.company_id});

    // The answer is written as the rows come: no row list, no JSON tree.
    std::string out;
    out.reserve(page_size * 1600 + 256);
    out += "{\"tickets\":[";
    const std::size_t first_ticket = out.size();
    std::vector<std::string> deleted;
    TicketWriter writer;
    std::size_t j = 0, taken = 0;
    bool truncated = false;
    std::int64_t last_stamp = from;
    std::string last_id;

    // Where "status" stands in the rows of the query, found once.
    std::optional<std::size_t> status_at;
    auto status_column = [&](const db::Row& row) {
        if (!status_at) {
            const auto& names = row.columns();
            status_at = static_cast<std::size_t>(std::find(names.begin(), names.end(), "status") -
                                                 names.begin());
        }
        return *status_at;
    };

    // Tombstones that come before the live row (stamp, id), or all that are left.
    auto take_gone = [&](const db::Row* live) {
        while (j < gone.size()) {
            const auto& row = gone[j];
            const auto stamp = row.integer("change_stamp");
            if (live) {
                const auto a = live->integer("change_stamp");
                if (a < stamp || (a == stamp && live->text("id") < row.text("ticket_id"))) break;
            }
            if (taken == page_size) {
                truncated = true;
                return false;
            }
            ++taken;
            ++j;
            last_stamp = stamp;
            last_id = row.text("ticket_id");
            deleted.push_back(last_id);
        }
        return true;
    };
    c.each(
        "SELECT * FROM tickets WHERE company_id = ? AND change_stamp >= ? AND (change_stamp > ? OR "
        "id > ?) ORDER BY change_stamp, id LIMIT ?",
        {who.company_id, lowest, from, after_id, limit}, [&](const db::Row& row) {
            if (!take_gone(&row)) return false;
            if (taken == page_size) {
                truncated = true;
                return false;
            }
            ++taken;
            last_stamp = row.integer("change_stamp");
            last_id = row.text("id");
            std::string scratch;
            if (text_of(row.at(status_column(row)), scratch) != "proposed" && sees(who, row)) {
                if (out.size() != first_ticket) out.push_back(',');
                writer.append(out, row);
            } else if (since) {
                deleted.push_back(last_id);
            }
            return true;
        });
    if (!truncated) take_gone(nullptr);

    out += "],\"deletedIds\":[";
    for (std::size_t k = 0; k < deleted.size(); ++k) {
        if (k) out.push_back(',');
        append_string(out, deleted[k]);
    }
    out += "],\"serverTime\":";
    if (truncated) {
        append_string(out, iso8601(last_stamp));
        out += ",\"nextSinceId\":";
        append_string(out, last_id);
        out += ",\"truncated\":true}";
    } else {
        // Everything up to the company's last change is in this answer.
        std::int64_t upto = std::max(last_stamp, counter ? counter->integer("last_stamp") : 0);
        append_string(out, iso8601(std::max<std::int64_t>(upto, 0)));
        out += ",\"nextSinceId\":null,\"truncated\":false}";
    }
    return out;
}

}  // namespace orvex::tickets
