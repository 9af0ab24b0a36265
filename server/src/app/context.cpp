/*
 * Holds the services the areas share through Context: an adjustable clock, the database location,
 * and callbacks for ended sessions and changed data, plus helpers for time text, mail and tokens.
 * Request code reads time from the clock, so moving its offset moves token expiry and timestamps
 * together. Listeners are set under a mutex and called outside it. Tokens come from random_token,
 * while sha256_hex gives the form in which the account code looks them up.
 */
#include "app/context.hpp"

#include <openssl/sha.h>
#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace orvex {

Clock::time_point Clock::now() const {
    std::lock_guard lock(mutex_);
    return std::chrono::system_clock::now() + offset_;
}
std::int64_t Clock::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}
// Stores a distance, not a frozen time, so the clock keeps running. Set to 12:00 when the system
// says 10:00, it keeps +2 h and shows 12:00:05 five seconds later.
void Clock::set(time_point t) {
    std::lock_guard lock(mutex_);
    offset_ = t - std::chrono::system_clock::now();
}
void Clock::advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    offset_ += d;
}
void Clock::reset() {
    std::lock_guard lock(mutex_);
    offset_ = std::chrono::system_clock::duration{0};
}

std::string iso8601(std::int64_t ms) {
    // Rounds down for times before 1970 so the milliseconds stay between 0 and 999: -1 gives
    // second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int millis = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff…]]" with "Z", "±HH:MM", "±HHMM" or no zone (UTC).
std::optional<std::int64_t> parse_iso8601(const std::string& s) {
    // The cursor shared by both helpers; they move it only on success, so a failed take leaves the
    // character for the next test.
    std::size_t i = 0;
    auto digits = [&](std::size_t count, int& out) {
        if (i + count > s.size()) return false;
        out = 0;
        for (std::size_t k = 0; k < count; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += count;
        return true;
    };
    auto take = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (!digits(4, y) || !take('-') || !digits(2, mo) || !take('-') || !digits(2, d))
        return std::nullopt;
    std::int64_t offset_min = 0;
    if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
        ++i;
        if (!digits(2, h) || !take(':') || !digits(2, mi)) return std::nullopt;
        if (take(':')) {
            if (!digits(2, sec)) return std::nullopt;
            if (take('.') || take(',')) {
                // The first three digits count and later ones are read but add nothing, because
                // scale falls to 0: ".5" gives 500 ms and ".1239" gives 123.
                int scale = 100, n = 0;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    ms += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                    ++n;
                }
                if (n == 0) return std::nullopt;
            }
        }
        // Nothing to do for Z, since the offset is already 0; the test itself steps past the
        // letter.
        if (take('Z') || take('z')) {
        } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            const int sign = s[i] == '-' ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!digits(2, oh)) return std::nullopt;
            take(':');
            if (!digits(2, om) || oh > 23 || om > 59) return std::nullopt;
            offset_min = sign * (oh * 60 + om);
        }
    }
    // Any text left over makes the whole value invalid. Second 60 is let through for leap seconds,
    // and timegm carries it into the next minute.
    if (i != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    auto t = timegm(&tm);
    if (t == -1) return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00+03:00 has an offset of 180 minutes and becomes
    // 09:00.
    return static_cast<std::int64_t>(t) * 1000 + ms - offset_min * 60'000;
}

db::Location Config::database_location() const {
    if (database.empty()) return {db::Dialect::sqlite, (data_dir / "orvex.sqlite3").string()};
    return db::Location::parse(database);
}

// The database location is read from the member config, not from cfg, which has been moved from.
// This needs config to be declared before db in the class.
Context::Context(Config cfg) : config(std::move(cfg)), db(config.database_location()) {}

void Context::sessions_ended(const std::vector<std::int64_t>& session_ids) const {
    if (session_ids.empty()) return;
    SessionsEnded f;
    {
        // The listener is copied under the lock and called after it is released, so it may itself
        // use the functions that take this mutex. With no listener set, the call does nothing.
        std::lock_guard lock(publisher_mutex_);
        f = sessions_ended_;
    }
    if (f) f(session_ids);
}

void Context::set_sessions_ended_listener(SessionsEnded f) {
    std::lock_guard lock(publisher_mutex_);
    sessions_ended_ = std::move(f);
}

void Context::publish_change(const std::string& company_id, const std::string& collection,
                             const boost::json::object& extra) const {
    // Copied and called outside the lock for the same reason as in sessions_ended.
    ChangePublisher p;
    {
        std::lock_guard lock(publisher_mutex_);
        p = publisher_;
    }
    if (p) p(company_id, collection, extra);
}

void Context::set_change_publisher(ChangePublisher p) {
    std::lock_guard lock(publisher_mutex_);
    publisher_ = std::move(p);
}

void Context::add_demo_seeder(std::string name, DemoSeeder seeder) {
    seeders_.emplace_back(std::move(name), std::move(seeder));
}

// Only adds a row to the outbox table; nothing is sent from here.
void send_mail(Context& ctx, const std::string& to, const std::string& subject,
               const std::string& body) {
    ctx.conn().execute(
        "INSERT INTO mail_outbox (to_address, subject, body, created_at) VALUES (?, ?, ?, ?)",
        {to, subject, body, ctx.clock.now_ms()});
}

// The argument counts random bytes, not characters: 32 bytes give 43 characters of URL-safe text.
// Calling sodium_init again is harmless, and only a negative result is a failure.
std::string random_token(std::size_t bytes) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                    '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length includes a closing zero byte, which is cut off here.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Gives 64 lowercase hex digits, high half of each byte first, so 0xAF becomes "af". Token lookups
// compare this text, so changing its form would make stored hashes unfindable.
std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

}  // namespace orvex
