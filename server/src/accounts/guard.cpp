/*
 * Limits password guessing with one row per key in login_failures, and ends sessions together with
 * their tokens. A sign-in builds the key, calls `take_password_attempt`, checks the password, then
 * reports the result to `password_attempt_done`. The configured lockout serves both as the period
 * in which failures add up and as the length of a lock.
 */
#include "accounts/guard.hpp"

#include <algorithm>

#include "http/errors.hpp"

namespace orvex::accounts {

namespace json = boost::json;

// An id of 0 means that no account was found. The prefixes keep the two kinds apart: the typed
// text "User:7" gives "login:user:7", not the key "user:7" of account 7.
std::string attempt_key(std::int64_t user_id, const std::string& login_text) {
    if (user_id) return "user:" + std::to_string(user_id);
    std::string key = login_text;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "login:" + key;
}

namespace {
http::ApiError locked(std::int64_t retry_after_s) {
    return http::ApiError(429, "auth/account_locked",
                          "Слишком много неудачных попыток. Повторите позже.",
                          json::object{{"retry_after", retry_after_s}});
}
}  // namespace

void take_password_attempt(Context& ctx, const std::string& key) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    const auto window =
        std::chrono::duration_cast<std::chrono::milliseconds>(ctx.config.lockout).count();
    db::Transaction tx(c);  // a write transaction: tries of one account take turns here
    auto f = c.query_one(
        "SELECT failures, first_failed_at, locked_until FROM login_failures WHERE login = ?",
        {key});
    // Rounded up to whole seconds, so a lock with 1 ms left answers 1 and not 0.
    if (f)
        if (auto until = f->opt_integer("locked_until"); until && *until > now)
            throw locked((*until - now + 999) / 1000);
    // A try counts as a failure until its password proves right.
    std::int64_t failures = 1;
    // The period runs from the first failure and later ones do not extend it. A lock ends at least
    // one period after that failure, so the first try after it starts again at 1.
    if (f && now - f->integer("first_failed_at") < window) failures = f->integer("failures") + 1;
    if (failures > ctx.config.login_attempts) {
        c.execute("UPDATE login_failures SET locked_until = ? WHERE login = ?",
                  {now + window, key});
        // Committed before the throw, which would otherwise lose the lock.
        tx.commit();
        throw locked((window + 999) / 1000);
    }
    if (failures == 1)
        c.execute(
            "INSERT INTO login_failures (login, failures, first_failed_at, locked_until) VALUES "
            "(?, 1, ?, NULL) ON CONFLICT (login) DO UPDATE SET failures = 1, first_failed_at = "
            "excluded.first_failed_at, locked_until = NULL",
            {key, now});
    else
        c.execute("UPDATE login_failures SET failures = ? WHERE login = ?", {failures, key});
    tx.commit();
}

void password_attempt_done(Context& ctx, const std::string& key, bool right) {
    auto& c = ctx.conn();
    if (right) {
        c.execute("DELETE FROM login_failures WHERE login = ?", {key});
        return;
    }
    const auto now = ctx.clock.now_ms();
    const auto window =
        std::chrono::duration_cast<std::chrono::milliseconds>(ctx.config.lockout).count();
    // The try was already counted when it was taken. With a limit of 5, the fifth wrong password
    // locks here at once; a lock still running is not prolonged by parallel wrong answers.
    c.execute(
        "UPDATE login_failures SET locked_until = ? WHERE login = ? AND failures >= ? AND "
        "(locked_until IS NULL OR locked_until <= ?)",
        {now + window, key, std::int64_t{ctx.config.login_attempts}, now});
}

void revoke_sessions(Context& ctx, const std::vector<std::int64_t>& ids,
                     const std::string& reason) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    for (auto id : ids) {
        // A session that has already ended keeps its first time and reason.
        c.execute(
            "UPDATE sessions SET revoked_at = ?, revoke_reason = ? WHERE id = ? AND revoked_at IS "
            "NULL",
            {ctx.clock.now_ms(), reason, id});
        c.execute("DELETE FROM access_tokens WHERE session_id = ?", {id});
        c.execute("DELETE FROM refresh_tokens WHERE session_id = ?", {id});
    }
    tx.commit();
}

std::vector<std::int64_t> living_sessions(Context& ctx, std::int64_t user_id, std::int64_t keep) {
    std::vector<std::int64_t> out;
    for (const auto& row :
         ctx.conn().query("SELECT id FROM sessions WHERE user_id = ? AND id != ? AND revoked_at IS "
                          "NULL",
                          {user_id, keep}))
        out.push_back(row.integer("id"));
    return out;
}

}  // namespace orvex::accounts
