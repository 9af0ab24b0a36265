/*
 * Signs users in by proof from elsewhere: a QR link approved on another device, a messenger deep
 * link, an identity provider with PKCE, or a passkey. A short-lived row is stored when a proof is
 * begun, and a later request spends it with a conditional UPDATE whose row count decides which
 * request wins. The user found then goes to accounts::sign_in or continue_sign_in, which builds
 * the answer. With the test surface on, this server also plays the provider and the messenger.
 * Link tokens, poll keys and provider codes are stored as hashes.
 */
#include "signin/outside.hpp"

#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "signin/fields.hpp"
#include "http/response.hpp"
#include "signin/accounts_link.hpp"
#include "signin/passkey.hpp"
#include "signin/service.hpp"

#include <boost/url.hpp>

#include <iostream>

#ifndef ORVEX_PUBLIC_SITE_HOST
// The build may set another host. It becomes part of a return address that is compared exactly, so
// it must be a bare host without scheme or slash.
#define ORVEX_PUBLIC_SITE_HOST "orvex.ru"
#endif

namespace orvex::signin {

namespace json = boost::json;
using namespace orvex::http;

// The one client the local provider accepts; the sign-in exchange presents the same id, which has
// to equal the one stored with the code.
const char* const kLocalProviderClientId = "orvex-local";

std::string pkce_challenge(std::string_view verifier) {
    // Encodes the 32 raw bytes of the hash, not its hex form, which gives the 43 characters
    // check_authorize asks for.
    return base64url_encode(sha256_raw(verifier));
}

bool valid_pkce_verifier(std::string_view v) {
    // The bounds and the alphabet are those of RFC 7636: 43 and 128 characters pass, 42 and 129 do
    // not.
    if (v.size() < 43 || v.size() > 128) return false;
    // Read as unsigned because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (unsigned char c : v)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    return true;
}

std::string passkey_rp_id(const Context&) { return "localhost"; }

std::vector<std::string> passkey_origins(const Context& ctx) {
    // An origin includes scheme and port, so this entry follows the configured port; pages served
    // from elsewhere have to be listed in extra_origins.
    std::vector<std::string> out{"http://localhost:" + std::to_string(ctx.config.port)};
    for (const auto& o : ctx.config.extra_origins) out.push_back(o);
    return out;
}

namespace {

// ---- tokens of the QR code and the messenger link -------------------------------------------

struct LinkToken {
    std::string token_hash;
    // Goes from pending to approved or rejected, and from approved to done. The updates below name
    // the old status in their condition, so a row never moves back.
    std::string status;
    // Who settled the token; empty while it is pending and after the messenger side rejects it.
    std::optional<std::int64_t> user_id;
    // Filled by the device flow from the confirming session. The messenger flow leaves it empty
    // and takes the company from the poll.
    std::optional<std::string> company_id;
    // Worked out from expires_at when the row is read and never stored, so an expired row can
    // still have the status pending.
    bool expired = false;
};

// Rows of finished or long-expired sign-ins serve no one; each start sweeps them, so starts
// that nobody finishes cannot pile up.
constexpr std::int64_t kSweepAfterMs = 60 * 60 * 1000;

// Makes two secrets. The token travels in the QR code or link, while the key stays with the page
// that started the sign-in, so somebody who merely sees the code can confirm it but cannot poll
// for the session.
json::object start_link(Context& ctx, const std::string& kind, std::int64_t lifetime_ms) {
    auto token = random_token(24);
    auto key = random_token(24);
    const auto now = ctx.clock.now_ms();
    // Rows stay for an hour after they expire: one that expires at 12:00 goes with the first start
    // after 13:00. A poll for a removed row is answered "expired", the same as for an expired
    // pending one.
    ctx.conn().execute("DELETE FROM signin_link_tokens WHERE expires_at < ?",
                       {now - kSweepAfterMs});
    // No status is given, so the column's default has to be 'pending', which settle_link requires.
    ctx.conn().execute(
        "INSERT INTO signin_link_tokens (token_hash, kind, key_hash, created_at, expires_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {hash_secret(token), kind, hash_secret(key), now, now + lifetime_ms});
    // The one time both secrets leave in plain form; the table holds just their hashes, so they
    // cannot be read back later.
    return json::object{{"token", token},
                        {"pollKey", key},
                        {"expiresAt", iso8601(now + lifetime_ms)},
                        {"pollIntervalMs", kLinkPollIntervalMs}};
}

// The token as the confirming side sees it (no key: that side only has the QR code or link).
std::optional<LinkToken> find_link(Context& ctx, const std::string& kind,
                                   const std::string& token) {
    if (token.empty()) return std::nullopt;
    // Matching the kind as well keeps a device token from being used in the messenger flow and the
    // other way round.
    auto row =
        ctx.conn().query_one("SELECT * FROM signin_link_tokens WHERE token_hash = ? AND kind = ?",
                             {hash_secret(token), kind});
    if (!row) return std::nullopt;
    // Filled by position, so the order of the fields in LinkToken matters here.
    LinkToken t{row->text("token_hash"), row->text("status"), row->opt_integer("user_id"),
                row->opt_text("company_id"), row->integer("expires_at") <= ctx.clock.now_ms()};
    return t;
}

// The token as the polling page sees it: the key must match too.
std::optional<LinkToken> find_polled_link(Context& ctx, const std::string& kind,
                                          const Request& req) {
    auto t = find_link(ctx, kind, req.query("token").value_or(""));
    if (!t) return std::nullopt;
    auto key = req.query("key").value_or("");
    auto row = ctx.conn().query_one("SELECT key_hash FROM signin_link_tokens WHERE token_hash = ?",
                                    {t->token_hash});
    // A wrong key gives the same empty result as an unknown token, so a poll does not reveal that
    // the token exists.
    if (!row || key.empty() || row->text("key_hash") != hash_secret(key)) return std::nullopt;
    return t;
}

// Moves a confirmed token to "done" exactly once; false when another poll got there first.
bool hand_out(Context& ctx, const LinkToken& t) {
    // Of two polls that both read 'approved', the first changes one row and the second none,
    // because the status no longer matches. The row count therefore tells the winner.
    return ctx.conn().execute(
               "UPDATE signin_link_tokens SET status = 'done', handed_out_at = ? WHERE token_hash "
               "= ? AND status = 'approved'",
               {ctx.clock.now_ms(), t.token_hash}) == 1;
}

// Settles a pending token ('approved' with who, or 'rejected'); false when it is no longer pending.
bool settle_link(Context& ctx, const LinkToken& t, const std::string& status,
                 std::optional<std::int64_t> user_id, std::optional<std::string> company_id) {
    // Turns away what the row already showed when it was read. The status is tested again in the
    // UPDATE, since another request may settle the token in between.
    if (t.expired || t.status != "pending") return false;
    return ctx.conn().execute(
               "UPDATE signin_link_tokens SET status = ?, user_id = ?, company_id = ? WHERE "
               "token_hash = ? AND status = 'pending'",
               {status, user_id ? db::Value(*user_id) : db::Value(nullptr),
                company_id ? db::Value(*company_id) : db::Value(nullptr), t.token_hash}) == 1;
}

json::object status_only(const char* status) { return json::object{{"status", status}}; }

std::optional<std::int64_t> identity_user(Context& ctx, const std::string& provider,
                                          const std::string& subject) {
    // A subject is unique only within its provider, so both columns are needed to find the user.
    auto row = ctx.conn().query_one(
        "SELECT user_id FROM signin_identities WHERE provider = ? AND subject = ?",
        {provider, subject});
    if (!row) return std::nullopt;
    return row->integer("user_id");
}

void link_identity(Context& ctx, const std::string& provider, const std::string& subject,
                   std::int64_t user_id) {
    // An identity belongs to one user at a time: linking it again moves it to the new user.
    // created_at is not updated, so the date listed for it stays that of the first link.
    ctx.conn().execute(
        "INSERT INTO signin_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, "
        "?) "
        "ON CONFLICT (provider, subject) DO UPDATE SET user_id = excluded.user_id",
        {provider, subject, user_id, ctx.clock.now_ms()});
}

// ---- the local identity provider -------------------------------------------------------------

std::string html_escape(std::string_view s) {
    std::string out;
    // Goes through the source once, so the '&' of a replacement is not escaped again: "<a&b"
    // becomes "&lt;a&amp;b". Both kinds of quote are covered, which lets the result stand inside
    // an attribute.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Return addresses registered for the local client: this server's own sign-in page, by
// either loopback name, and the public site's page that the desktop shell forwards.
std::vector<std::string> registered_redirects(const Context& ctx) {
    const auto port = std::to_string(ctx.config.port);
    // Compared as whole strings, so the slash at the end counts: the local addresses have one and
    // the public site's does not.
    return {site_origin(ctx) + "/login/", "http://127.0.0.1:" + port + "/login/",
            "http://localhost:" + port + "/login/",
            std::string("https://") + ORVEX_PUBLIC_SITE_HOST + "/login"};
}

std::vector<std::pair<std::string, std::string>> form_items(const Request& req, bool from_body) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!from_body) return req.query_items;
    auto parsed = boost::urls::parse_query(req.body());
    // A body with a broken percent escape is refused here with a 400 before any field is looked
    // at.
    if (!parsed) throw bad_request("invalid_request");
    for (auto p : *parsed) {
        std::string key = p.key.decode({}, boost::urls::string_token::return_string());
        std::string value =
            p.has_value ? p.value.decode({}, boost::urls::string_token::return_string()) : "";
        // Applies to keys only. A value keeps its '+', so that a percent-encoded one in state
        // comes through unchanged; a caller that wants spaces uses plus_to_space.
        for (auto& ch : key)
            if (ch == '+') ch = ' ';
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::string item(const std::vector<std::pair<std::string, std::string>>& items,
                 std::string_view name) {
    std::string out;
    // The last value wins when a name is repeated, and a missing name gives an empty text, so
    // callers cannot tell missing from empty.
    for (const auto& [k, v] : items)
        if (k == name) out = v;
    return out;
}

// Form values arrive with "+" for spaces.
std::string plus_to_space(std::string s) {
    for (auto& ch : s)
        if (ch == '+') ch = ' ';
    return s;
}

// The title is escaped here but the body is inserted as it stands, so callers must escape whatever
// they put into it from a request.
Response html_page(unsigned status, const std::string& title, const std::string& body) {
    return bytes_response(status, "text/html; charset=utf-8",
                          "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" +
                              html_escape(title) +
                              "</title></head><body "
                              "style=\"font-family:sans-serif;max-width:420px;margin:48px auto\">" +
                              body + "</body></html>");
}

Response redirect(const std::string& location) {
    auto res = bytes_response(302, "text/plain; charset=utf-8", "");
    res.set(bhttp::field::location, location);
    // The address may carry a one-time code, which must not be kept in a cache.
    res.set(bhttp::field::cache_control, "no-store");
    return res;
}

std::string with_params(const std::string& base,
                        const std::vector<std::pair<std::string, std::string>>& params) {
    // Encodes the values while appending them: "/login/" with code "ab" and state "x" becomes
    // "/login/?code=ab&state=x". The constructor throws on a base that is not a URL, which the
    // registered addresses rule out.
    boost::urls::url u(base);
    for (const auto& [k, v] : params) u.params().append({k, v});
    return std::string(u.buffer());
}

struct AuthorizeRequest {
    // check_authorize fills these by position, so keep the order in step with it.
    std::string client_id, redirect_uri, state, challenge;
};

// Errors that must not be sent to an unchecked return address are shown on the page.
std::variant<AuthorizeRequest, std::string> check_authorize(
    const Context& ctx, const std::vector<std::pair<std::string, std::string>>& in) {
    AuthorizeRequest a{item(in, "client_id"), item(in, "redirect_uri"), item(in, "state"),
                       item(in, "code_challenge")};
    if (a.client_id != kLocalProviderClientId) return std::string("Неизвестное приложение.");
    auto regs = registered_redirects(ctx);
    // Looks for the whole address, not a prefix, so a registered page with a query added to it is
    // refused.
    if (std::find(regs.begin(), regs.end(), a.redirect_uri) == regs.end())
        return std::string("Адрес возврата не зарегистрирован.");
    if (item(in, "response_type") != "code")
        return std::string("Поддерживается только response_type=code.");
    if (a.state.empty()) return std::string("Нет параметра state.");
    // An unpadded SHA-256 in base64url is always 43 characters long. Length and alphabet are
    // tested now, as a malformed challenge could never match a verifier later.
    if (item(in, "code_challenge_method") != "S256" || a.challenge.size() != 43 ||
        !base64url_decode(a.challenge))
        return std::string("Нужен code_challenge с методом S256.");
    return a;
}

void add_provider_routes(Router& r, Context& ctx) {
    r.add_test_control("GET", "/oauth/authorize", [&ctx](Request& req) {
        auto checked = check_authorize(ctx, req.query_items);
        if (auto* err = std::get_if<std::string>(&checked))
            return html_page(400, "Ошибка входа", "<p>" + html_escape(*err) + "</p>");
        std::string hidden;
        // The form has no other memory of the request, so what check_authorize reads must be in
        // this list, or the POST would be refused.
        for (const char* k : {"client_id", "redirect_uri", "state", "code_challenge",
                              "code_challenge_method", "response_type"})
            hidden += "<input type=\"hidden\" name=\"" + std::string(k) + "\" value=\"" +
                      html_escape(item(req.query_items, k)) + "\">";
        return html_page(
            200, "Локальный Яндекс ID",
            "<h1>Локальный Яндекс ID</h1><p>Приложение Orvex просит доступ к вашему имени и "
            "почте.</p>"
            "<form method=\"post\">" +
                hidden +
                "<label>Логин Яндекс ID <input name=\"subject\" autocomplete=\"username\"></label>"
                "<p><button name=\"decision\" value=\"allow\">Разрешить</button> "
                "<button name=\"decision\" value=\"deny\">Отклонить</button></p></form>");
    });

    r.add_test_control("POST", "/oauth/authorize", [&ctx](Request& req) {
        auto in = form_items(req, true);
        // The hidden inputs come back from the browser, where they can be edited, so the POST
        // repeats the checks and does not rely on those made for the page.
        auto checked = check_authorize(ctx, in);
        if (auto* err = std::get_if<std::string>(&checked))
            return html_page(400, "Ошибка входа", "<p>" + html_escape(*err) + "</p>");
        const auto& a = std::get<AuthorizeRequest>(checked);
        const auto subject = plus_to_space(item(in, "subject"));
        // Only an explicit "allow" with a login grants access; a missing decision counts as a
        // refusal. The state goes back in both cases, so the page can match the answer to its own
        // request.
        if (item(in, "decision") != "allow" || subject.empty())
            return redirect(
                with_params(a.redirect_uri, {{"error", "access_denied"}, {"state", a.state}}));
        auto code = random_token(24);
        ctx.conn().execute("DELETE FROM signin_oauth_codes WHERE expires_at < ?",
                           {ctx.clock.now_ms() - kSweepAfterMs});
        // Stores the client, the address and the challenge with the code. The exchange compares
        // all three, so a code alone is not enough to redeem it.
        ctx.conn().execute(
            "INSERT INTO signin_oauth_codes (code_hash, client_id, redirect_uri, code_challenge, "
            "subject, expires_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {hash_secret(code), a.client_id, a.redirect_uri, a.challenge, subject,
             ctx.clock.now_ms() + kOauthCodeLifetimeMs});
        return redirect(with_params(a.redirect_uri, {{"code", code}, {"state", a.state}}));
    });

    // The token endpoint, as an outside client would call it (form-encoded, RFC 6749 errors).
    r.add_test_control("POST", "/oauth/token", [&ctx](Request& req) {
        auto in = form_items(req, true);
        if (item(in, "grant_type") != "authorization_code")
            return json_response(400, json::object{{"error", "unsupported_grant_type"}});
        // Uses the same exchange as the sign-in route, so a code redeemed here is spent there too.
        auto subject = exchange_provider_code(ctx, item(in, "code"), item(in, "client_id"),
                                              item(in, "redirect_uri"), item(in, "code_verifier"));
        // Unknown, used, expired and mismatched codes all get this one answer, which does not say
        // which check failed.
        if (!subject) return json_response(400, json::object{{"error", "invalid_grant"}});
        // The access token is random and is not saved here; the user is identified by uid.
        return ok(json::object{{"access_token", random_token(24)},
                               {"token_type", "bearer"},
                               {"expires_in", 3600},
                               {"uid", *subject}});
    });
}

// ---- passkeys ------------------------------------------------------------------------------

std::string b64_field(const http::Body& o, const http::TextField& field) {
    // A missing field and one that is not valid base64url both come out empty, so callers test for
    // empty only.
    auto v = o.text(field);
    if (!v) return {};
    auto raw = base64url_decode(*v);
    return raw ? *raw : std::string{};
}

}  // namespace

// Redeems a provider code for the subject it was issued to; any failed check gives nullopt. The
// mark that spends the code has to outlive a failure, so do not call this inside a transaction
// that is rolled back when the sign-in is refused: the code could then be tried again.
std::optional<std::string> exchange_provider_code(Context& ctx, const std::string& code,
                                                  const std::string& client_id,
                                                  const std::string& redirect_uri,
                                                  const std::string& verifier) {
    if (code.empty()) return std::nullopt;
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    auto row =
        c.query_one("SELECT * FROM signin_oauth_codes WHERE code_hash = ?", {hash_secret(code)});
    if (!row) return std::nullopt;
    // Spent on the first exchange, right or wrong: a code that leaked cannot be tried again.
    if (c.execute(
            "UPDATE signin_oauth_codes SET used_at = ? WHERE code_hash = ? AND used_at IS NULL",
            {now, row->text("code_hash")}) != 1)
        return std::nullopt;
    // A code is already expired in the millisecond that equals expires_at.
    if (row->integer("expires_at") <= now) return std::nullopt;
    if (row->text("client_id") != client_id || row->text("redirect_uri") != redirect_uri)
        return std::nullopt;
    // The stored challenge is public, as it passed through the browser. Hashing the verifier to
    // the same value shows that the caller is the one who began the sign-in.
    if (!valid_pkce_verifier(verifier) || pkce_challenge(verifier) != row->text("code_challenge"))
        return std::nullopt;
    return row->text("subject");
}

// The handlers keep a reference to ctx, so it must outlive the router. The helper lambdas are
// locals and are captured by value for the same reason: the requests come after this function has
// returned.
void register_outside_signin_routes(Router& r, Context& ctx) {
    const bool standins = r.test_control();
    if (standins) {
        // The outside services exist here only as the local stand-ins of the test surface.
        accounts::set_auth_method("yandexWeb", true);
        accounts::set_auth_method("yandexClientId", kLocalProviderClientId);
        accounts::set_auth_method("yandexRedirectUri", json::string(site_origin(ctx) + "/login/"));
        accounts::set_auth_method("max", true);
        add_provider_routes(r, ctx);
        ctx.add_demo_seeder("signin-outside", seed_outside_signin_demo);

        // The messenger's side: a messenger user opened the deep link and pressed "start".
        r.add_test_control("POST", "/signin/max/confirm", [&ctx](Request& req) {
            const http::Body body(req.json_object());
            auto t = find_link(ctx, "max", body.required_text(fields::token));
            if (!t) throw not_found();
            const bool reject = body.boolean(fields::reject).value_or(false);
            // maxUser is read only for a confirmation, so a rejection may leave it out.
            auto user =
                reject ? std::nullopt : identity_user(ctx, "max", body.required_text(fields::max_user));
            // A messenger user with no linked account cannot sign anybody in.
            if (!settle_link(ctx, *t, user ? "approved" : "rejected", user, std::nullopt))
                throw conflict("link/not_pending");
            return ok(json::object{{"status", user ? "approved" : "rejected"}});
        });
        // A passkey made elsewhere (a test's key pair), registered for an account.
        r.add_test_control("POST", "/signin/passkey", [&ctx](Request& req) {
            const http::Body body(req.json_object());
            auto user = find_user(ctx, body.required_text(fields::login));
            if (!user) throw not_found();
            const auto id = body.required_text(fields::credential_id);
            auto spki = base64url_decode(body.required_text(fields::public_key));
            // Refuses a key of the wrong type at registration, where the caller can be told,
            // instead of letting each later sign-in with it fail.
            if (!base64url_decode(id) || !spki || !is_p256_public_key(*spki))
                throw bad_request("invalid_key");
            // Registering a known credential again replaces its owner, key and counter and clears
            // last_used_at, so nothing of the old registration remains.
            ctx.conn().execute(
                "INSERT INTO signin_passkeys (credential_id, user_id, public_key, sign_count, "
                "created_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (credential_id) DO UPDATE SET "
                "user_id = excluded.user_id, public_key = excluded.public_key, sign_count = "
                "excluded.sign_count, created_at = excluded.created_at, last_used_at = NULL",
                {id, user->id, base64url_encode(*spki), body.integer(fields::sign_count).value_or(0),
                 ctx.clock.now_ms()});
            // The handle is the decimal user id in base64url: id 7 becomes "Nw". The finish route
            // decodes it and compares it with the owner's id.
            return ok(json::object{{"ok", true},
                                   {"rpId", passkey_rp_id(ctx)},
                                   {"userHandle", base64url_encode(std::to_string(user->id))}});
        });
    }

    // ---- phone confirmation by QR code ---------------------------------------------------------
    r.add("POST", "/auth/device-link/start",
          [&ctx](Request&) { return ok(start_link(ctx, "device", kDeviceLinkLifetimeMs)); });

    r.add("GET", "/auth/device-link/poll", [&ctx](Request& req) {
        // Ties the hand-out to the new session. If sign_in throws, commit is not reached, so the
        // token stays approved and a later poll can still collect it.
        db::Transaction tx(ctx.conn());
        auto t = find_polled_link(ctx, "device", req);
        // An unknown token, a wrong key and a token already handed out look alike to the page.
        if (!t || t->status == "done") return ok(status_only("expired"));
        if (t->status == "rejected") return ok(status_only("rejected"));
        // Expiry matters only while a token is pending. One approved in time can be collected
        // afterwards, until a sweep removes its row.
        if (t->status == "pending") return ok(status_only(t->expired ? "expired" : "pending"));
        // Approved: one session, handed out once.
        if (!hand_out(ctx, *t) || !t->user_id || !t->company_id) return ok(status_only("expired"));
        // Opens the session in the company the confirming device was signed in to; the polling
        // page has no say in it.
        auto answer = accounts::sign_in(ctx, req, *t->user_id, t->company_id);
        answer["status"] = "approved";
        tx.commit();
        return ok(answer);
    });

    // The signed-in phone (or another signed-in page) confirms or refuses what it scanned.
    auto settle_device = [&ctx](Request& req, const char* status) {
        // User and company come from the confirming session and not from the body, so a device can
        // only sign in its own user.
        auto who = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        auto t = find_link(ctx, "device", http::Body(req.json_object()).text(fields::token).value_or(""));
        // An unknown token, an expired one and one already settled give the same error, so a
        // second confirmation fails even if it repeats the first.
        if (!t || !settle_link(ctx, *t, status, who.user_id, who.company_id))
            throw bad_request("auth/invalid_token");
        return ok(json::object{{"status", status}});
    };
    r.add("POST", "/auth/device-link/approve",
          [settle_device](Request& req) { return settle_device(req, "approved"); });
    r.add("POST", "/auth/device-link/reject",
          [settle_device](Request& req) { return settle_device(req, "rejected"); });

    // ---- the messenger's deep link -------------------------------------------------------------
    r.add("POST", "/auth/login/max/start", [&ctx, standins](Request&) {
        if (!standins) throw forbidden("auth/feature_unavailable");
        auto out = start_link(ctx, "max", kMaxLinkLifetimeMs);
        out["deepLink"] =
            "https://max.ru/orvex_bot?start=" + std::string(out.at("token").as_string());
        return ok(out);
    });

    r.add("GET", "/auth/login/max/poll", [&ctx](Request& req) {
        db::Transaction tx(ctx.conn());
        auto t = find_polled_link(ctx, "max", req);
        // A rejection is reported as "expired" here, unlike in the device flow, which has a status
        // of its own for it.
        if (!t || t->status == "done" || t->status == "rejected") return ok(status_only("expired"));
        if (t->status == "pending") return ok(status_only(t->expired ? "expired" : "pending"));
        // The account is loaded again, since it may have gone between the confirmation and this
        // poll.
        auto user = t->user_id ? user_by_id(ctx, *t->user_id) : std::nullopt;
        if (!user) return ok(status_only("expired"));
        std::optional<std::string> company = req.query("company");
        // An empty parameter counts as no choice; otherwise it would be taken for a company with
        // an empty id.
        if (company && company->empty()) company.reset();
        // Has to run before hand_out, because its answer shows whether a company must still be
        // chosen. If hand_out then loses to another poll, the return below skips commit and what
        // was prepared here is undone. The final false means that the second factor has not been
        // proved yet.
        auto answer = continue_sign_in(ctx, req, *user, company, false);
        // A company still to be chosen keeps the token for the poll that names it.
        if (!answer.contains("requires_company_selection") && !hand_out(ctx, *t))
            return ok(status_only("expired"));
        tx.commit();
        return ok(answer);
    });

    // ---- the identity provider -----------------------------------------------------------------
    auto provider_subject = [&ctx, standins](const http::Body& body) {
        if (!standins) throw forbidden("auth/feature_unavailable");
        // The desktop shell's sign-in comes back through the public site's page, so the exchange
        // names the return address it used; only registered ones are accepted.
        const auto redirect_uri =
            body.text(fields::redirect_uri).value_or(site_origin(ctx) + "/login/");
        auto regs = registered_redirects(ctx);
        // Checked before the exchange, so a wrong address is refused without spending the code.
        if (std::find(regs.begin(), regs.end(), redirect_uri) == regs.end())
            throw unauthorized("auth/invalid_code");
        // Missing fields go in as empty texts, which the exchange refuses, so they end in the same
        // error as a wrong code.
        auto subject = exchange_provider_code(ctx, body.text(fields::code).value_or(""),
                                              kLocalProviderClientId, redirect_uri,
                                              body.text(fields::code_verifier).value_or(""));
        if (!subject) throw unauthorized("auth/invalid_code");
        return *subject;
    };

    r.add("POST", "/auth/yandex", [&ctx, provider_subject](Request& req) {
        const http::Body body(req.json_object());
        // Runs before the transaction opens, so that a refusal further down does not undo the mark
        // that the code was used.
        auto subject = provider_subject(body);
        db::Transaction tx(ctx.conn());
        auto user_id = identity_user(ctx, "yandex", subject);
        auto user = user_id ? user_by_id(ctx, *user_id) : std::nullopt;
        // The identity is proved but belongs to no account. None is created here; the user has to
        // link it first while signed in.
        if (!user) throw unauthorized("auth/identity_not_linked");
        std::optional<std::string> company = body.text(fields::company);
        if (company && company->empty()) company.reset();
        auto answer = continue_sign_in(ctx, req, *user, company, false);
        tx.commit();
        return ok(answer);
    });

    // Linking the provider's identity to the signed-in account (the privacy page).
    r.add("POST", "/auth/yandex/link", [&ctx, provider_subject](Request& req) {
        // Comes first, so a request without a valid session fails before the code is spent.
        auto who = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        std::string subject;
        try {
            subject = provider_subject(http::Body(req.json_object()));
        } catch (const ApiError& refused) {
            // The caller is signed in: a refused code is not a 401, which would make the client
            // renew (or, failing that, end) a session that is fine.
            if (refused.status() != 401) throw;
            throw ApiError(400, refused.code(), "Не удалось подтвердить Яндекс ID. Повторите.");
        }
        link_identity(ctx, "yandex", subject, who.user_id);
        return ok(json::object{{"ok", true}});
    });

    // ---- passkeys ------------------------------------------------------------------------------
    r.add("POST", "/auth/passkey/login/begin", [&ctx](Request&) {
        auto id = random_token(18);
        auto challenge = random_token(32);
        ctx.conn().execute("DELETE FROM signin_passkey_ceremonies WHERE expires_at < ?",
                           {ctx.clock.now_ms() - kSweepAfterMs});
        // The challenge is stored as sent, because the finish route needs it for the comparison.
        // The expiry saved here is what the server enforces; the timeout of 60000 ms in the answer
        // is a hint to the browser.
        ctx.conn().execute(
            "INSERT INTO signin_passkey_ceremonies (id, challenge, expires_at) VALUES (?, ?, ?)",
            {id, challenge, ctx.clock.now_ms() + kPasskeyCeremonyLifetimeMs});
        // No allow list: the browser offers the passkeys it holds for this site.
        return ok(json::object{{"ceremony_id", id},
                               {"publicKey", json::object{{"challenge", challenge},
                                                          {"rpId", passkey_rp_id(ctx)},
                                                          {"timeout", 60000},
                                                          {"userVerification", "preferred"},
                                                          {"allowCredentials", json::array{}}}}});
    });

    r.add("POST", "/auth/passkey/login/finish", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto& c = ctx.conn();
        const auto now = ctx.clock.now_ms();
        const auto ceremony_id = body.text(fields::ceremony_id).value_or("");
        // A missing ceremony id becomes an empty text, which is refused below in the same way as
        // an unknown or used one.
        auto ceremony = c.query_one(
            "SELECT challenge, expires_at FROM signin_passkey_ceremonies WHERE id = ? AND used_at "
            "IS NULL",
            {ceremony_id});
        // The challenge is spent by the first answer, right or wrong.
        if (!ceremony ||
            c.execute(
                "UPDATE signin_passkey_ceremonies SET used_at = ? WHERE id = ? AND used_at IS NULL",
                {now, ceremony_id}) != 1 ||
            ceremony->integer("expires_at") <= now)
            throw unauthorized("auth/passkey_rejected");
        // A malformed answer is a refused passkey, like a wrong one.
        auto cred_it = body.json().find("credential");
        if (cred_it == body.json().end() || !cred_it->value().is_object())
            throw unauthorized("auth/passkey_rejected");
        const http::Body cred(cred_it->value().as_object());
        auto resp_it = cred.json().find("response");
        if (resp_it == cred.json().end() || !resp_it->value().is_object())
            throw unauthorized("auth/passkey_rejected");
        const http::Body resp(resp_it->value().as_object());
        auto raw_id = b64_field(cred, fields::raw_id);
        // WebAuthn defines id as the base64url form of rawId, so either one names the same
        // credential.
        if (raw_id.empty()) raw_id = b64_field(cred, fields::credential_id_part);
        // Opened after the challenge was marked as used, so a refusal below rolls back the sign-in
        // but leaves the challenge spent.
        db::Transaction tx(c);
        auto key = raw_id.empty()
                       ? std::nullopt
                       : c.query_one("SELECT * FROM signin_passkeys WHERE credential_id = ?",
                                     {base64url_encode(raw_id)});
        if (!key) throw unauthorized("auth/passkey_rejected");
        // The challenge comes from the ceremony row and the key and counter from the passkey row;
        // nothing that is expected is taken from the request. WebAuthn counters are unsigned
        // 32-bit values, hence the cast from the wider column.
        PasskeyExpectation want{passkey_rp_id(ctx), passkey_origins(ctx),
                                ceremony->text("challenge"),
                                base64url_decode(key->text("public_key")).value_or(""),
                                static_cast<std::uint32_t>(key->integer("sign_count"))};
        // The signature covers the authenticator data and a hash of the client data, so both are
        // passed on as the exact decoded bytes; parsing and rewriting the JSON would break the
        // check.
        PasskeyAssertion got{b64_field(resp, fields::client_data),
                             b64_field(resp, fields::authenticator_data), b64_field(resp, fields::signature)};
        auto verdict = verify_passkey_assertion(want, got);
        if (!verdict.ok) throw unauthorized("auth/passkey_rejected");
        // A user handle, when sent, must be the key's owner.
        if (auto handle = b64_field(resp, fields::user_handle);
            !handle.empty() && handle != std::to_string(key->integer("user_id")))
            throw unauthorized("auth/passkey_rejected");
        // The new counter is what the next sign-in with this key is compared with. It is saved in
        // the same transaction as the sign-in, so a later failure leaves the old value.
        c.execute(
            "UPDATE signin_passkeys SET sign_count = ?, last_used_at = ? WHERE credential_id = ?",
            {static_cast<std::int64_t>(verdict.sign_count), now, key->text("credential_id")});
        auto user = user_by_id(ctx, key->integer("user_id"));
        if (!user) throw unauthorized("auth/passkey_rejected");
        // A passkey proves possession and, with user verification, presence: it stands for both
        // factors.
        auto answer = continue_sign_in(ctx, req, *user, std::nullopt, true);
        tx.commit();
        return ok(answer);
    });
}

// Runs as a demo seeder, registered only when the test surface is on. Seeding twice is harmless,
// because link_identity updates a link that exists.
void seed_outside_signin_demo(Context& ctx, const DemoCompany&) {
    // Outside identities of the demo administrator at the local provider and messenger.
    auto admin = find_user(ctx, "admin");
    // Needs the user "admin" to exist already; otherwise no links are made and nothing is printed.
    if (!admin) return;
    // The subject is what one types into the local provider's login form; the one on the next line
    // is sent as maxUser.
    link_identity(ctx, "yandex", "admin.yandex", admin->id);
    link_identity(ctx, "max", "admin.max", admin->id);
    std::cout << "orvex-api: demo outside identities (with --test-control): Яндекс ID login "
                 "admin.yandex, "
                 "MAX user admin.max\n";
}

}  // namespace orvex::signin
