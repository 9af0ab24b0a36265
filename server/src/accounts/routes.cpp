// Sign-in, tokens, the current user, capabilities and company consent.
#include <algorithm>

#include "accounts/auth.hpp"
#include "accounts/company_time.hpp"
#include "accounts/guard.hpp"
#include "accounts/legal.hpp"
#include "accounts/passwords.hpp"
#include "accounts/permissions.hpp"
#include "http/body.hpp"
#include "accounts/fields.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

namespace orvex {

namespace accounts::detail {
// Yields finished JSON text, not a json value, so the capabilities route below sends it through
// bytes_response and names the content type itself.
std::string capabilities_body(Context& ctx, const http::Request& req);
}

namespace json = boost::json;
using namespace orvex::http;
using namespace orvex::accounts;

namespace {

// Longer input never reaches the hash: login answers it as a wrong password, and change_password
// cuts it to this length before spending its dummy check.
constexpr std::size_t kMaxPasswordBytes = 1024;  // argon2 input bound; the forms allow 72

// A used refresh token shown again within this window (another tab renewing with the copy
// it read before) gets a fresh pair instead of ending the session.
constexpr std::int64_t kRefreshReuseGraceMs = 30'000;

// The cast through unsigned char matters: std::tolower is undefined for negative values, and the
// bytes of a UTF-8 letter are negative where char is signed.
std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Text made only of blanks becomes an empty string, which login then refuses as missing
// credentials.
std::string trim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Copies retry_after from the error's extra data into the Retry-After header as well. Callers
// return this response instead of rethrowing, because the header is set here.
Response locked_answer(const ApiError& e) {
    auto res = error_response(e);
    if (auto* r = e.extra().if_contains("retry_after"); r && r->is_int64())
        res.set(bhttp::field::retry_after, std::to_string(r->as_int64()));
    return res;
}

// Order matters here: cheap input checks, then the attempt counter, then the password, and only
// then facts about the account such as an unconfirmed e-mail. Both hooks can answer in place of
// the normal path.
Response login(Context& ctx, Request& req) {
    const http::Body body(req.json_object());
    // Only the login is trimmed. Blanks at the ends of a password are part of it and must reach
    // the check unchanged.
    auto login = trim(body.text(fields::login).value_or(""));
    auto password = body.text(fields::password).value_or("");
    auto company = body.text(fields::company);
    if (login.empty() || password.empty())
        throw ApiError(422, "auth/missing_credentials", "Введите логин и пароль.");
    // The sizes are in bytes. This gives the same answer as a wrong password, but before the
    // database, the attempt counter and the hash are touched.
    if (login.size() > 254 || password.size() > kMaxPasswordBytes)
        throw ApiError(401, "auth/invalid_credentials", "Неверный логин или пароль.");
    auto& c = ctx.conn();
    // The typed text is bound twice, so one field serves for both the login name and the e-mail.
    auto user = c.query_one(
        "SELECT id, password_hash, email, email_verified FROM users WHERE login = ? OR email = ?",
        {login, login});
    // One counter per account whether its login or its e-mail was typed.
    const auto key = attempt_key(user ? user->integer("id") : 0, login);
    // The attempt is taken before the password is checked, so a locked account gets no verdict on
    // the guess. From here each path has to report its result through password_attempt_done.
    try {
        take_password_attempt(ctx, key);
    } catch (const ApiError& e) {
        return locked_answer(e);
    }
    // Every path costs one password check, so timing tells no one which logins exist.
    bool checked = false;
    // before_user may settle the sign-in without the users row found above. It is also handed
    // checked, which tells the code below that a password check has already been spent.
    const auto& hooks = password_sign_in_hooks();
    if (hooks.before_user)
        if (auto answer = hooks.before_user(ctx, req, login, password, checked)) {
            // An answer from the hook counts as a successful attempt, just like a right password.
            password_attempt_done(ctx, key, true);
            return ok(*answer);
        }
    // Stays false for an unknown login and for an account with no password hash; both spend a
    // dummy check instead, unless the hook already spent one.
    bool okay = false;
    if (user && !user->is_null("password_hash"))
        okay = verify_password(user->text("password_hash"), password);
    else if (!checked)
        burn_password_check(password);
    password_attempt_done(ctx, key, okay);
    // Past this line user is certainly set, since okay can become true only in the branch that
    // tested it. The lines below rely on that.
    if (!okay) throw ApiError(401, "auth/invalid_credentials", "Неверный логин или пароль.");
    // Applies only when the e-mail was typed as the login; signing in by login name passes with an
    // unconfirmed address. It stands after the password check, so only someone who knows the
    // password learns this state.
    if (!user->is_null("email") && lower_ascii(user->text("email")) == lower_ascii(login) &&
        user->integer("email_verified") == 0)
        throw forbidden("auth/email_not_verified",
                        "Почта не подтверждена. Войдите по коду из почты — код подтвердит адрес.");
    // Last chance to replace the answer: sign_in runs only if the hook gives none.
    if (hooks.after_password)
        if (auto answer = hooks.after_password(ctx, req, user->integer("id"), company))
            return ok(*answer);
    return ok(sign_in(ctx, req, user->integer("id"), company));
}

// Exchanges a refresh token for a new pair and marks the old one as spent. A token already spent
// goes down the separate branch in the middle, which either repeats the earlier exchange or ends
// the session.
Response refresh(Context& ctx, Request& req) {
    const http::Body body(req.json_object());
    auto token = body.text(fields::refresh_token).value_or("");
    // One error for every refusal, so the client cannot tell an unknown token from an expired,
    // revoked or spent one.
    auto dead = [] {
        return ApiError(401, "auth/invalid_refresh_token", "Сессия истекла — войдите заново.");
    };
    if (token.empty() || token.size() > 512) throw dead();
    auto& c = ctx.conn();
    auto now = ctx.clock.now_ms();
    // Reading the token, marking it used and issuing the new pair belong to one transaction; a
    // throw before commit must not leave a token spent with no successor.
    db::Transaction tx(c);
    // The table holds only hashes, so the presented token is hashed before the lookup. The join
    // brings the session's owner, company and revocation in the same read.
    auto row = c.query_one(
        "SELECT r.session_id, r.expires_at, r.used_at, s.user_id, s.company_id, s.revoked_at FROM "
        "refresh_tokens r "
        "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?",
        {sha256_hex(token)});
    // The expiry moment itself is already too late: a token with expires_at equal to now is
    // refused.
    if (!row || !row->is_null("revoked_at") || row->integer("expires_at") <= now) throw dead();
    auto session_id = row->integer("session_id");
    // Membership is read again on each renewal, so a person who was deactivated or removed from
    // the company cannot prolong an old session.
    auto member = c.query_one(
        "SELECT m.status, c.status AS cstatus FROM memberships m JOIN companies c ON c.id = "
        "m.company_id WHERE "
        "m.company_id = ? AND m.user_id = ?",
        {row->text("company_id"), row->integer("user_id")});
    if (!member || member->text("status") == "deactivated") throw dead();
    if (auto used = row->opt_integer("used_at")) {
        // Within the grace time (a second tab renewing with the copy it read) the token gets
        // the pair it was already exchanged for, so the session stays one chain; the pair
        // may have been renewed in turn, then its newest living pair is the answer.
        std::optional<std::pair<std::string, std::string>> pair;
        // The limit is inclusive and counts from the first use. A token used at 1,000,000 ms is
        // still replayed at 1,030,000 and refused at 1,030,001.
        if (now - *used <= kRefreshReuseGraceMs) {
            auto spent = token;
            // Follows the chain of exchanges. If A was exchanged for B and B for C, showing A
            // finds B, sees it is used, goes on from B and stops at the unused C. The hop limit
            // keeps the walk bounded.
            for (int hop = 0; hop < 8; ++hop) {
                // No recorded pair leaves the result empty, which leads to the revocation below
                // just as a late replay does.
                pair = replayed_pair(ctx, spent);
                if (!pair) break;
                auto next = c.query_one(
                    "SELECT used_at FROM refresh_tokens WHERE token_hash = ? AND session_id = ?",
                    {sha256_hex(pair->second), session_id});
                // The successor must still exist and belong to this same session; otherwise the
                // pair is dropped and the replay is treated as misuse.
                if (!next) {
                    pair.reset();
                    break;
                }
                if (next->is_null("used_at")) break;
                spent = pair->second;
            }
        }
        if (!pair) {
            // A spent token came back: whoever holds it may not be the owner. End the session.
            revoke_sessions(ctx, {session_id}, "refresh_reuse");
            // The commit has to precede the throw, or the revocation would be lost with the
            // transaction. Listeners are told after it, so they find the session already revoked.
            tx.commit();
            ctx.sessions_ended({session_id});
            throw dead();
        }
        tx.commit();
        return ok(session_answer_for(ctx, session_id, row->integer("user_id"),
                                     row->text("company_id"), pair->first, pair->second));
    }
    // COALESCE keeps the first moment of use, from which the grace time is measured; a later write
    // cannot stretch the window.
    c.execute("UPDATE refresh_tokens SET used_at = COALESCE(used_at, ?) WHERE token_hash = ?",
              {now, sha256_hex(token)});
    auto out =
        session_answer(ctx, session_id, row->integer("user_id"), row->text("company_id"), token);
    tx.commit();
    return ok(out);
}

// Revokes first and notifies second, so a listener that looks the session up sees it ended. The
// reason is handed on to revoke_sessions.
void end_session(Context& ctx, std::int64_t session_id, const char* reason) {
    revoke_sessions(ctx, {session_id}, reason);
    ctx.sessions_ended({session_id});
}

// Ends the session of the bearer token and/or of the refresh token in the body.
Response logout(Context& ctx, Request& req) {
    // Either token is enough. Unknown or absent tokens are passed over, and the answer is 204 in
    // every such case, so a client can sign out repeatedly.
    auto& c = ctx.conn();
    auto token = req.bearer_token();
    // Expiry is not looked at: an access token past its time still ends its session as long as its
    // row exists.
    if (!token.empty())
        if (auto row = c.query_one("SELECT session_id FROM access_tokens WHERE token_hash = ?",
                                   {sha256_hex(token)}))
            end_session(ctx, row->integer("session_id"), "logout");
    // Starts as an empty object so that a request with no usable JSON body simply has no refresh
    // token; the bearer token's session has been ended by then.
    http::Body body(json::object{});
    try {
        body = http::Body(req.json_object());
    } catch (const ApiError&) {
    }
    if (auto refresh = body.text(fields::refresh_token); refresh && refresh->size() <= 512)
        if (auto row = c.query_one("SELECT session_id FROM refresh_tokens WHERE token_hash = ?",
                                   {sha256_hex(*refresh)}))
            end_session(ctx, row->integer("session_id"), "logout");
    return no_content();
}

// Proves the old password, checks the new one, then stores its hash and ends the person's other
// sessions in one transaction. The session making the request stays alive.
Response change_password(Context& ctx, Request& req) {
    auto p = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
    const http::Body body(req.json_object());
    auto old_password = body.text(fields::old_password).value_or("");
    auto new_password = body.text(fields::new_password).value_or("");
    auto& c = ctx.conn();
    // The old password is a password try like a sign-in: it counts toward the same lockout.
    const auto key = attempt_key(p.user_id, {});
    try {
        take_password_attempt(ctx, key);
    } catch (const ApiError& e) {
        return locked_answer(e);
    }
    auto u = c.query_one("SELECT password_hash FROM users WHERE id = ?", {p.user_id});
    bool right = false;
    // A missing row, an account with no hash and an over-long old password all cost one dummy
    // check and leave right false. So an account without a password cannot set its first one here.
    if (!u || u->is_null("password_hash") || old_password.size() > kMaxPasswordBytes)
        burn_password_check(old_password.substr(0, kMaxPasswordBytes));
    else
        right = verify_password(u->text("password_hash"), old_password);
    // Reported before any throw below, so a wrong try is recorded. A right old password counts as
    // a success even if the new one is then refused.
    password_attempt_done(ctx, key, right);
    if (!right) throw bad_request("invalid_current_password", "Текущий пароль введен неверно.");
    if (new_password.size() < 6)
        throw ApiError(422, "weak_password", "Новый пароль должен содержать не менее 6 символов.",
                       json::object{{"field", "newPassword"}});
    // The length is in bytes, so 72 means 36 Cyrillic letters in UTF-8. It lies well under
    // kMaxPasswordBytes, so login never turns away a password accepted here for its size.
    if (new_password.size() > 72)
        throw ApiError(422, "weak_password",
                       "Пароль слишком длинный. Используйте более короткий пароль.",
                       json::object{{"field", "newPassword"}});
    // The old password has just been verified, so comparing the plain texts is enough and needs no
    // second hash check.
    if (new_password == old_password)
        throw ApiError(422, "weak_password", "Новый пароль должен отличаться от текущего.",
                       json::object{{"field", "newPassword"}});
    // Hashing is slow by design, so it is done before the transaction opens.
    auto hash = hash_password(new_password);
    // The new hash and the revocations commit together; otherwise a failure between them could
    // leave sessions of the old password alive.
    db::Transaction tx(c);
    c.execute("UPDATE users SET password_hash = ?, password_change_required = 0 WHERE id = ?",
              {hash, p.user_id});
    // Other devices signed in with the old password lose their sessions and connections.
    auto others = living_sessions(ctx, p.user_id, p.session_id);
    revoke_sessions(ctx, others, "password_changed");
    tx.commit();
    // Sent only after the commit, so nobody is disconnected for a change that did not take effect.
    ctx.sessions_ended(others);
    return ok(json::object{{"ok", true}, {"user", user_json(ctx, p.user_id, p.company_id)}});
}

}  // namespace

// The handlers keep ctx by reference, so it must outlive the router they are added to.
void register_accounts_routes(Router& r, Context& ctx) {
    r.add("POST", "/auth/login", [&ctx](Request& req) { return login(ctx, req); });
    r.add("POST", "/auth/refresh", [&ctx](Request& req) { return refresh(ctx, req); });
    r.add("POST", "/auth/logout", [&ctx](Request& req) { return logout(ctx, req); });
    r.add("GET", "/auth/methods", [](Request&) { return ok(auth_methods()); });
    register_legal_routes(r, ctx);

    r.add("GET", "/users/me", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        return ok(user_json(ctx, p.user_id, p.company_id));
    });
    r.add("GET", "/users/me/capabilities", [&ctx](Request& req) {
        auto res = bytes_response(200, "application/json; charset=utf-8",
                                  accounts::detail::capabilities_body(ctx, req));
        // Capabilities change with roles and company modules, so no cache may keep this answer.
        res.set(bhttp::field::cache_control, "no-store");
        return res;
    });
    // Every signed-in device of this person, in any company (the account menu names them).
    r.add("GET", "/users/me/sessions", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        json::array sessions;
        // A session is listed while it holds a refresh token that is neither spent nor expired.
        // One that can no longer renew is left out even if nobody revoked it.
        for (const auto& row :
             ctx.conn().query("SELECT s.id, s.company_id, c.name AS company_name, s.created_at, "
                              "s.last_used_at, s.user_agent FROM "
                              "sessions s JOIN companies c ON c.id = s.company_id WHERE s.user_id "
                              "= ? AND s.revoked_at IS NULL AND "
                              "EXISTS (SELECT 1 FROM refresh_tokens t WHERE t.session_id = s.id "
                              "AND t.used_at IS NULL AND "
                              "t.expires_at > ?) ORDER BY s.last_used_at DESC",
                              {p.user_id, ctx.clock.now_ms()})) {
            // Times are stored in milliseconds and leave as ISO text. The flag current marks the
            // session that made this request.
            sessions.push_back(json::object{{"id", row.integer("id")},
                                            {"company", row.text("company_id")},
                                            {"company_name", row.text("company_name")},
                                            {"created_at", iso8601(row.integer("created_at"))},
                                            {"last_used_at", iso8601(row.integer("last_used_at"))},
                                            {"user_agent", row.text("user_agent")},
                                            {"current", row.integer("id") == p.session_id}});
        }
        return ok(json::object{{"sessions", std::move(sessions)}});
    });
    r.add("DELETE", "/users/me/sessions/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        std::int64_t id = 0;
        // Text that is not a number and a number too large for the type both make stoll throw, and
        // both answer 404 like an unknown id.
        try {
            id = std::stoll(req.param("id"));
        } catch (...) {
            throw not_found();
        }
        auto row = ctx.conn().query_one(
            "SELECT user_id FROM sessions WHERE id = ? AND revoked_at IS NULL", {id});
        // Another person's session gets the same 404 as a missing one, so ids cannot be probed.
        if (!row || row->integer("user_id") != p.user_id) throw not_found();
        // The id is not compared with the caller's own session, so this can end the current one
        // too.
        end_session(ctx, id, "signed_out_elsewhere");
        return no_content();
    });
    r.add("POST", "/users/me/change-password",
          [&ctx](Request& req) { return change_password(ctx, req); });
    // A colleague of the caller's company; people of other companies do not exist here.
    r.add("GET", "/users/{id}", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        std::int64_t id = 0;
        try {
            id = std::stoll(req.param("id"));
        } catch (...) {
            throw not_found();
        }
        // The same right as the list; one's own profile stays readable.
        if (id != p.user_id && !p.may_list_employees()) throw forbidden();
        // Comes after the right is checked, so a caller without it gets one refusal for real and
        // unknown ids alike. The membership status is not filtered: a deactivated colleague stays
        // readable.
        if (!ctx.conn().query_one("SELECT 1 FROM memberships WHERE company_id = ? AND user_id = ?",
                                  {p.company_id, id}))
            throw not_found();
        return ok(user_json(ctx, id, p.company_id));
    });

    r.add("GET", "/company/consent", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req);
        auto row = ctx.conn().query_one(
            "SELECT pdn_accepted_at FROM memberships WHERE company_id = ? AND user_id = ?",
            {p.company_id, p.user_id});
        // A missing membership row counts as consent not given.
        bool needs = !row || row->is_null("pdn_accepted_at");
        return ok(json::object{{"needs_pdn", needs}, {"documents", legal_documents_json(ctx)}});
    });
    r.add("POST", "/company/accept-pdn", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        // COALESCE keeps the time of the first acceptance; sending the request again changes
        // nothing.
        ctx.conn().execute(
            "UPDATE memberships SET pdn_accepted_at = COALESCE(pdn_accepted_at, ?) WHERE "
            "company_id = ? AND user_id = ?",
            {ctx.clock.now_ms(), p.company_id, p.user_id});
        return ok(json::object{{"ok", true}, {"needs_pdn", false}});
    });

    // Test surface: {"company", "status"?: "active"|"suspended"|"read_only", "modules"?: [...],
    // "timeZone"?: an IANA zone name}
    r.add_test_control("POST", "/company", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto id = body.required_text(fields::company);
        auto& c = ctx.conn();
        // An unknown company is refused before any of the optional fields is applied.
        if (!c.query_one("SELECT 1 FROM companies WHERE id = ?", {id}))
            throw not_found("no_such_company");
        if (auto status = body.text(fields::status)) {
            if (*status != "active" && *status != "suspended" && *status != "read_only")
                throw invalid_field("status", "active, suspended or read_only");
            c.execute("UPDATE companies SET status = ? WHERE id = ?", {*status, id});
        }
        if (auto zone = body.text(http::TextField{"timeZone", 64})) {
            if (!accounts::known_time_zone(*zone))
                throw invalid_field("timeZone", "an IANA time zone");
            c.execute("UPDATE companies SET time_zone = ? WHERE id = ?", {*zone, id});
        }
        // A given list replaces the whole set, so an empty array switches every module off, while
        // a missing or non-array value leaves the set alone. Entries that are not strings are
        // skipped and repeats collapse: ["a", "a", 5] stores one row.
        if (auto it = body.json().find("modules"); it != body.json().end() && it->value().is_array()) {
            // Delete and inserts share a transaction, so other readers do not see the company
            // briefly without modules.
            db::Transaction tx(c);
            c.execute("DELETE FROM company_modules WHERE company_id = ?", {id});
            for (const auto& m : it->value().as_array())
                if (m.is_string())
                    c.execute(
                        "INSERT INTO company_modules (company_id, module) VALUES (?, ?) ON "
                        "CONFLICT DO NOTHING",
                        {id, std::string(m.as_string())});
            tx.commit();
        }
        // Runs last, once status, zone and modules are written, so that whoever reacts to it reads
        // the new state.
        bump_capabilities(ctx, id);
        return ok(json::object{{"ok", true}});
    });
}

}  // namespace orvex
