/*
 * Implements the shared services behind Context: an adjustable clock, UTC time text, change
 * notices, the mail outbox, random tokens and hashing. The clock stores only an offset from system
 * time, and mail rows take their time from it. The clock and the publisher each have their own
 * mutex, while the seeder list has none.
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
void Clock::set(time_point t) {
    std::lock_guard lock(mutex_);
    // Only the distance to real time is kept, so the clock goes on ticking from t.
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
    // Negative times round down so millis stays within 0 to 999: -1 gives second -1 and 999 ms,
    // where plain division would give second 0 and -1 ms.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int millis = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<std::int64_t> parse_iso8601(const std::string& s) {
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    char tail[8] = {0};
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%7s", &y, &mo, &d, &h, &mi, &sec,
                        &ms, tail);
    // Year, month and day are required, and missing time parts stay 0: "2026-12-18" reads as
    // midnight UTC.
    if (n < 3) return std::nullopt;
    if (n < 7) {
        ms = 0;
        std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec);
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    auto t = timegm(&tm);
    if (t == -1) return std::nullopt;
    return static_cast<std::int64_t>(t) * 1000 + ms;
}

Context::Context(Config cfg) : config(std::move(cfg)), db(config.data_dir / "orvex.sqlite3") {}

void Context::publish_change(const std::string& company_id, const std::string& collection,
                             const boost::json::object& extra) const {
    // The publisher is copied under the lock and called outside it, so a slow one doesn't block
    // others and it may itself replace the publisher without a deadlock.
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

void send_mail(Context& ctx, const std::string& to, const std::string& subject,
               const std::string& body) {
    ctx.conn().execute(
        "INSERT INTO mail_outbox (to_address, subject, body, created_at) VALUES (?, ?, ?, ?)",
        {to, subject, body, ctx.clock.now_ms()});
}

std::string random_token(std::size_t bytes) {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // The length includes the closing zero byte, which the resize below removes: 32 random bytes
    // need 44 and leave 43 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                    '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    // Each byte gives two digits, high half first: 0xAF becomes "af", so the result has 64
    // characters.
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

}  // namespace orvex
