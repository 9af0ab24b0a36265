// The "/auth/…" endpoints of the sign-in and registration screens beyond the password sign-in
// and renewal of the accounts area: e-mail codes, the second factor, company choice, password
// links, registration, company creation and team links.
#include "app/context.hpp"
#include "http/body.hpp"
#include "signin/fields.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "accounts/auth.hpp"
#include "accounts/guard.hpp"
#include "signin/identity_links.hpp"
#include "signin/accounts_link.hpp"
#include "signin/demo.hpp"
#include "signin/outside.hpp"
#include "signin/totp.hpp"
#include "signin/requisites.hpp"
#include "signin/rules.hpp"
#include "signin/service.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;
using namespace orvex::signin;

namespace {

// Compared with the number of rows marked selfserve = 1 since the start of the day, over all
// people together rather than per person. A count of 19 lets one more company through, and a count
// of 20 is refused with 429.
constexpr int kDailyCompanyLimit = 20;

// A missing field is treated as an empty string and goes through the same normalization as a typed
// one. Callers get the normalized form, so the address used to send a code and the one used later
// to check it are spelled alike.
std::string email_field(const Body& body, const TextField& field = fields::email) {
    auto email = normalize_email(body.text(field).value_or(""));
    if (!email) throw bad_request("auth/invalid_email");
    return *email;
}

// The company key; older clients send it as a number.
std::optional<std::string> company_field(const Body& body) {
    // Numbers are looked for in the raw JSON before the text lookup: 42 becomes "42". Anything
    // that is not a signed integer goes on to the text field.
    if (auto it = body.json().find("company"); it != body.json().end() && it->value().is_int64())
        return std::to_string(it->value().as_int64());
    auto company = body.text(fields::company);
    // An empty string counts as no choice. The second-factor handler relies on this: it falls back
    // to the company remembered in the pending sign-in only when this returns nothing.
    if (company && company->empty()) return std::nullopt;
    return company;
}

// The login goes in together with the password so that the rule can judge one against the other.
// The reason travels with the 400 error, which lets the screen say what to change.
void refuse_weak(const std::string& password, const std::string& login) {
    if (auto reason = weak_password_reason(password, login))
        throw ApiError(400, "auth/weak_password", {}, json::object{{"reason", *reason}});
}

Response sign_in_answer(json::object answer) { return ok(answer); }

// The password of a sign-in pair given as proof, on the same counter as the sign-in itself.
std::optional<UserRef> proven_by_password(Context& ctx, const std::string& login,
                                          const std::string& password) {
    auto user = find_user(ctx, login);
    // An unknown login gets id 0 and still goes through the counter and the password comparison,
    // so both cases take the same steps and end in the same empty result.
    const auto key = accounts::attempt_key(user ? user->id : 0, login);
    // The attempt is taken before the password is compared and settled with the result afterwards.
    // Call this function outside a transaction that may roll back, or the count of failures would
    // be lost with it.
    accounts::take_password_attempt(ctx, key);
    const bool right = password_matches(ctx, user ? user->id : 0, password);
    accounts::password_attempt_done(ctx, key, right);
    if (right) return user;
    return std::nullopt;
}

// A session, or the answer that the company creation continues with.
json::object after_company_created(Context& ctx, const Request& req, const UserRef& user,
                                   const std::string& company_id) {
    // The false says that no second factor has been passed yet, as in the e-mail code sign-in. Of
    // the handlers here, only the second-factor one passes true.
    return continue_sign_in(ctx, req, user, company_id, false);
}

}  // namespace

// The route handlers capture ctx by reference, so ctx must outlive the router they are added to.
void register_signin_routes(Router& r, Context& ctx) {
    accounts::set_auth_method("companyCreation", true);
    accounts::set_auth_method("emailRegistration", true);
    // Two hooks for the password sign-in of the accounts area. The first tries the pair as an
    // operator's and issues an operator session; the second works from a user id and puts a
    // second-factor step in place of the session. Returning nothing from either means it has no
    // answer of its own for this sign-in.
    accounts::set_password_sign_in_hooks({
        [](Context& ctx, const Request&, const std::string& login, const std::string& password,
           bool& checked) -> std::optional<json::object> {
            auto op = find_operator(ctx, login, password, checked);
            if (!op) return std::nullopt;
            return issue_operator_session(ctx, *op);
        },
        [](Context& ctx, const Request&, std::int64_t user_id,
           const std::optional<std::string>& company) -> std::optional<json::object> {
            // The company chosen at the password step is stored with the pending sign-in, because
            // the next request may carry only the token and the code.
            if (!has_totp(ctx, user_id)) return std::nullopt;
            return json::object{
                {"requires_totp", true},
                {"totp_token", issue_pending(ctx, user_id, "factor", false, company)}};
        },
    });
    ctx.add_demo_seeder("signin", seed_signin_demo);

    // These controls hand out authenticator secrets, recovery codes and live links, so they are
    // registered only when the router has test control switched on.
    if (r.test_control()) {
        // The authenticator secret of an account, so tests can make its current code.
        r.add_test_control("GET", "/signin/totp", [&ctx](Request& req) {
            auto user = find_user(ctx, req.query("login").value_or(""));
            // An unknown login and an account without an authenticator both leave the row empty
            // and get the same 404.
            auto row = user ? ctx.conn().query_one(
                                  "SELECT secret FROM signin_totp WHERE user_id = ?", {user->id})
                            : std::nullopt;
            if (!row) throw not_found();
            return ok(json::object{{"secret", row->text("secret")}});
        });
        // Fresh recovery codes (and secret) for an account.
        r.add_test_control("POST", "/signin/totp", [&ctx](Request& req) {
            auto user = find_user(ctx, http::Body(req.json_object()).required_text(fields::login));
            if (!user) throw not_found();
            auto factor = enroll_totp(ctx, user->id);
            json::array codes;
            for (const auto& code : factor.recovery_codes) codes.push_back(json::string(code));
            return ok(
                json::object{{"secret", factor.secret}, {"recovery_codes", std::move(codes)}});
        });
        r.add_test_control("GET", "/signin/team-link", [&ctx](Request& req) {
            auto row = ctx.conn().query_one(
                "SELECT token, role FROM signin_team_links WHERE company_id = ?",
                {req.query("company").value_or("demo")});
            if (!row) throw not_found();
            return ok(json::object{{"token", row->text("token")}, {"role", row->text("role")}});
        });
        // A one-time invitation link for an existing account.
        r.add_test_control("POST", "/signin/invite-link", [&ctx](Request& req) {
            auto user = find_user(ctx, http::Body(req.json_object()).required_text(fields::login));
            if (!user) throw not_found();
            return ok(json::object{{"link", issue_password_link(ctx, user->id, "invite")}});
        });
    }

    // --- sign-in by e-mail code -------------------------------------------------------------
    // The same answer whether or not an account has the address: the code also serves people
    // who join a team by link and have no account yet.
    r.add("POST", "/auth/login/request-code", [&ctx](Request& req) {
        auto email = email_field(Body(req.json_object()));
        // The purpose "login" has to match the one given to check_email_code. Codes sent here are
        // accepted by the code sign-in, company creation and joining a team, but registration
        // checks for "register".
        send_email_code(ctx, email, "login");
        return ok(json::object{{"ok", true}});
    });

    r.add("POST", "/auth/login/verify-code", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto email = email_field(body);
        auto code = body.text(fields::code).value_or("");
        auto company = company_field(body);
        // Checked before the transaction: a wrong code must count even though the call fails.
        auto code_id = check_email_code(ctx, email, "login", code);
        db::Transaction tx(ctx.conn());
        auto user = find_user(ctx, email);
        // The code was right but the address has no account. It is left unconsumed, so the same
        // code can still be used to join a team by link, which creates the account.
        if (!user) throw unauthorized("auth/invalid_code");
        mark_email_verified(ctx, user->id);
        // Failures (no company, a company refused) keep the code: company creation sends it again.
        auto answer = continue_sign_in(ctx, req, *user, company, false);
        // Consuming the code and the writes of the sign-in commit together, so a failure in
        // between cannot spend the code without giving an answer.
        consume_email_code(ctx, code_id);
        tx.commit();
        return sign_in_answer(std::move(answer));
    });

    // --- second factor and company choice ------------------------------------------------------
    r.add("POST", "/auth/login/totp", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto pending = take_pending(ctx, body.text(fields::totp_token).value_or(""));
        auto company = company_field(body);
        auto user = user_by_id(ctx, pending.user_id);
        if (!user) throw unauthorized("auth/invalid_totp_token");
        db::Transaction tx(ctx.conn());
        // A pending sign-in is in one of two situations: at the "factor" stage it needs a code,
        // and at any other stage it needs the company choice.
        if (pending.stage == "factor") {
            auto code = body.text(fields::code);
            auto recovery = body.text(fields::recovery_code);
            bool passed = false;
            // A non-empty recovery code takes precedence: if it is wrong, a correct authenticator
            // code in the same request is not tried. For staff the recovery code is ignored and
            // only the authenticator code counts. Sending neither leaves passed false and counts
            // as a failure.
            if (recovery && !recovery->empty() && !pending.staff)
                passed = use_recovery_code(ctx, user->id, *recovery);
            else if (code)
                passed = check_totp(ctx, user->id, *code);
            if (!passed) {
                fail_pending(ctx, pending);
                // Committed before throwing on purpose. Leaving the transaction open would roll
                // back what fail_pending recorded, and wrong codes would not add up.
                tx.commit();
                throw unauthorized("auth/invalid_totp_code");
            }
        } else if (!company) {
            // Thrown before finish_pending and without fail_pending, so forgetting the company is
            // not counted as a wrong code.
            throw bad_request("auth/company_required");
        }
        // Finished inside the transaction: if continue_sign_in refuses the company and throws,
        // this is not committed either.
        finish_pending(ctx, pending);
        auto answer =
            continue_sign_in(ctx, req, *user, company ? company : pending.company_id, true);
        tx.commit();
        return sign_in_answer(std::move(answer));
    });

    // --- password recovery and invitation links ----------------------------------------------
    r.add("POST", "/auth/forgot-password", [&ctx](Request& req) {
        auto email = email_field(Body(req.json_object()));
        db::Transaction tx(ctx.conn());
        // find_user can also match on the login, so the address is compared with the account's own
        // e-mail before a link is mailed to it. Whatever the outcome, the answer below is the same
        // and does not tell whether the account exists.
        if (auto user = find_user(ctx, email); user && user->email == email) {
            auto link = issue_password_link(ctx, user->id, "reset");
            send_mail(ctx, email, "Восстановление пароля Orvex",
                      "Чтобы задать новый пароль, откройте ссылку:\n" + link +
                          "\n\nСсылка одноразовая и действует 1 час. Если вы не запрашивали "
                          "восстановление, "
                          "ничего делать не нужно.");
        }
        tx.commit();
        return ok(json::object{{"ok", true}});
    });

    r.add("POST", "/auth/reset-password", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto token = body.text(fields::token).value_or("");
        auto password = body.text(fields::new_password).value_or("");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        // Links are stored by hash, so the token has to be hashed before the lookup. A link whose
        // expires_at equals the current time is already expired, and an empty token never reaches
        // the database.
        auto link = token.empty()
                        ? std::nullopt
                        : c.query_one(
                              "SELECT * FROM signin_password_links WHERE token_hash = ? AND "
                              "used_at IS NULL AND expires_at > ?",
                              {hash_secret(token), ctx.clock.now_ms()});
        if (!link) throw bad_request("auth/invalid_token");
        auto user = user_by_id(ctx, link->integer("user_id"));
        if (!user) throw bad_request("auth/invalid_token");
        // Checked before anything is written, so a refused password leaves the link usable for
        // another try. Accounts without a login are judged against their e-mail.
        refuse_weak(password, user->login.empty() ? user->email : user->login);
        set_password(ctx, user->id, password);
        mark_email_verified(ctx, user->id);
        // Every other outstanding link of the person dies with this one.
        c.execute(
            "UPDATE signin_password_links SET used_at = ? WHERE user_id = ? AND used_at IS NULL",
            {ctx.clock.now_ms(), user->id});
        // Whoever signed in with the old password (perhaps the reason for the reset) is out.
        auto ended = accounts::living_sessions(ctx, user->id);
        accounts::revoke_sessions(ctx, ended, "password_reset");
        tx.commit();
        // Announced only after the commit, so nobody is told of ended sessions that a rollback
        // would bring back.
        ctx.sessions_ended(ended);
        json::object out{{"ok", true}};
        if (!user->email.empty()) out["email"] = user->email;
        return ok(out);
    });

    // --- registration of a person --------------------------------------------------------------
    r.add("POST", "/auth/register/check-email", [&ctx](Request& req) {
        auto email = email_field(Body(req.json_object()));
        if (find_user(ctx, email)) throw conflict("auth/email_taken");
        return ok(json::object{{"ok", true}});
    });

    r.add("POST", "/auth/register/send-code", [&ctx](Request& req) {
        auto email = email_field(Body(req.json_object()));
        if (find_user(ctx, email)) throw conflict("auth/email_taken");
        // Sent under its own purpose, which must stay the same as the one "/auth/register" checks.
        send_email_code(ctx, email, "register");
        return ok(json::object{{"ok", true}});
    });

    r.add("POST", "/auth/register", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto email = email_field(body);
        auto password = body.text(fields::password).value_or("");
        auto name = body.text(fields::name).value_or("");
        // Also true for an empty or missing name, since nothing is found in an empty string. Only
        // spaces and tabs count as blank.
        if (name.find_first_not_of(" \t") == std::string::npos)
            throw invalid_field("name", "Укажите имя.");
        // The name and the password are settled before the code is looked at, so a mistake in the
        // form does not use up a try at the code.
        refuse_weak(password, email);
        // Done outside the transaction, as in the code sign-in, so that a wrong code still counts
        // when the call fails.
        auto code_id =
            check_email_code(ctx, email, "register", body.text(fields::code).value_or(""));
        db::Transaction tx(ctx.conn());
        // Asked again because the address may have been taken since the code was sent. The code
        // stays unconsumed in that case.
        if (find_user(ctx, email)) throw conflict("auth/email_taken");
        auto user_id = create_user(ctx, email, name, password);
        consume_email_code(ctx, code_id);
        tx.commit();
        // No session is opened here. The person signs in separately, or goes on to company
        // creation with the login and password as proof.
        return ok(json::object{{"ok", true}, {"user_id", user_id}});
    });

    // --- a new company -------------------------------------------------------------------------
    r.add("GET", "/auth/company/requisites", [&ctx](Request& req) {
        auto inn = req.query("inn").value_or("");
        if (!valid_inn(inn)) throw bad_request("selfserve/inn_required");
        auto found = lookup_requisites(ctx, inn);
        if (!found) throw not_found("selfserve/requisites_not_found");
        return ok(*found);
    });

    r.add("POST", "/auth/create-company", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto& c = ctx.conn();
        // Who is asking: the pair of a password sign-in, or the address with its e-mail code.
        std::optional<UserRef> user;
        // Set only when the person proved the address by code. It stays empty after a password
        // proof, and then there is nothing to consume at the end.
        std::optional<std::int64_t> code_id;
        // A non-empty login selects the password proof, and the e-mail code is then not looked at.
        // Otherwise the code must be one sent for "login", which may be the same one the code
        // sign-in left unconsumed for lack of a company.
        if (auto login = body.text(fields::login); login && !login->empty()) {
            user = proven_by_password(ctx, *login, body.text(fields::password).value_or(""));
            if (!user) throw unauthorized("auth/invalid_credentials");
        } else {
            auto email = email_field(body);
            code_id =
                check_email_code(ctx, email, "login", body.text(fields::email_code).value_or(""));
            user = find_user(ctx, email);
            if (!user) throw unauthorized("auth/invalid_code");
        }
        // Opened only after the proof, so the attempt counters survive any refusal below.
        db::Transaction tx(c);
        if (!companies_of(ctx, user->id).empty()) throw conflict("auth/already_has_company");

        auto company_name = body.text(fields::company_name).value_or("");
        if (company_name.find_first_not_of(" \t") == std::string::npos)
            throw bad_request("selfserve/name_required");
        auto inn = body.text(fields::inn).value_or("");
        if (!valid_inn(inn)) throw bad_request("selfserve/inn_required");
        json::object requisites;
        // Requisites are optional, and null means the same as leaving them out. The object then
        // stays empty and is stored as SQL NULL rather than as "{}".
        if (auto it = body.json().find("requisites"); it != body.json().end() && !it->value().is_null()) {
            if (!it->value().is_object()) throw bad_request("selfserve/requisites_invalid");
            requisites = it->value().as_object();
            if (!requisites_valid(requisites, inn))
                throw bad_request("selfserve/requisites_invalid");
        }
        // One INN belongs to one company, however that company was created: this lookup does not
        // filter on selfserve.
        if (c.query_one("SELECT 1 FROM signin_company_inn WHERE inn = ?", {inn}))
            throw conflict("selfserve/company_exists");
        const auto now = ctx.clock.now_ms();
        // Rounds down to a whole day of 86,400,000 ms, which is midnight UTC for Unix time. For
        // example, 90,000,000 leaves a remainder of 3,600,000 and gives 86,400,000.
        const auto day_start = now - now % (24LL * 3600 * 1000);
        auto today = c.query_one(
            "SELECT COUNT(*) AS n FROM signin_company_inn WHERE selfserve = 1 AND created_at >= ?",
            {day_start});
        if (today && today->integer("n") >= kDailyCompanyLimit)
            throw ApiError(429, "selfserve/daily_limit");

        // A missing or empty full name leaves the current one as it is.
        if (auto full_name = body.text(fields::full_name); full_name && !full_name->empty())
            set_user_name(ctx, user->id, *full_name);
        mark_email_verified(ctx, user->id);
        auto company_id = create_company(ctx, company_name, inn);
        // The membership has to exist before the sign-in continues below, because that step is
        // given the new company's id.
        add_member(ctx, user->id, company_id, "admin");
        c.execute(
            "INSERT INTO signin_company_inn (inn, company_id, requisites, created_at) VALUES (?, "
            "?, ?, ?)",
            {inn, company_id,
             requisites.empty() ? db::Value(nullptr) : db::Value(json::serialize(requisites)),
             now});
        if (code_id) consume_email_code(ctx, *code_id);
        auto answer = after_company_created(ctx, req, *user, company_id);
        // The company, its administrator, the INN record and the spent code become visible
        // together. An exception anywhere above leaves none of them.
        tx.commit();
        return sign_in_answer(std::move(answer));
    });

    // --- team links ----------------------------------------------------------------------------
    r.add("POST", "/auth/company/team-link/preview", [&ctx](Request& req) {
        auto token = http::Body(req.json_object()).text(fields::token).value_or("");
        auto link =
            token.empty()
                ? std::nullopt
                : ctx.conn().query_one(
                      "SELECT * FROM signin_team_links WHERE token = ? AND enabled = 1", {token});
        // An empty, unknown or disabled token, and a link whose company is not found, all give the
        // same error.
        if (!link) throw not_found("unknown_code");
        auto company = company_by_id(ctx, link->text("company_id"));
        if (!company) throw not_found("unknown_code");
        return ok(json::object{{"company", company->name},
                               {"role", link->text("role")},
                               {"role_name", role_name(ctx, company->id, link->text("role"))}});
    });

    r.add("POST", "/auth/company/team-link/join", [&ctx](Request& req) {
        const http::Body body(req.json_object());
        auto token = body.text(fields::token).value_or("");
        auto email = email_field(body);
        auto& c = ctx.conn();
        auto link =
            token.empty()
                ? std::nullopt
                : c.query_one("SELECT * FROM signin_team_links WHERE token = ? AND enabled = 1",
                              {token});
        if (!link) throw not_found("unknown_code");
        const auto company_id = link->text("company_id");
        // The code proves the address; the sign-in that follows consumes it.
        check_email_code(ctx, email, "login", body.text(fields::email_code).value_or(""));
        db::Transaction tx(c);
        // An address registered as an operator's cannot become a company member through a link.
        // The check comes before any account is created or changed.
        if (c.query_one("SELECT 1 FROM signin_operators WHERE identifier = ?", {email}))
            throw forbidden("platform_operator");
        // A repeated join with the same link and address returns the recorded company and writes
        // nothing, so a client can safely send the request again.
        if (auto done = c.query_one(
                "SELECT company_id FROM signin_team_joins WHERE token = ? AND email = ?",
                {token, email})) {
            return ok(json::object{{"company", done->text("company_id")}});
        }
        auto user = find_user(ctx, email);
        std::int64_t user_id;
        if (user) {
            user_id = user->id;
            // Three outcomes: a deactivated member is refused and cannot return through the link,
            // someone with no membership gets the link's role, and any other existing member keeps
            // the role they have.
            auto state = membership_state(ctx, user_id, company_id);
            if (state && *state == "deactivated") throw forbidden("team_link/access_disabled");
            if (!state) add_member(ctx, user_id, company_id, link->text("role"));
        } else {
            auto full_name = body.text(fields::full_name).value_or("");
            if (full_name.size() > 600) full_name.resize(600);
            // The account is created without a password, and the address stands in for a missing
            // name.
            user_id = create_user(ctx, email, full_name.empty() ? email : full_name, std::nullopt);
            add_member(ctx, user_id, company_id, link->text("role"));
        }
        c.execute(
            "INSERT INTO signin_team_joins (token, email, user_id, company_id, created_at) VALUES "
            "(?, ?, ?, ?, ?)",
            {token, email, user_id, company_id, ctx.clock.now_ms()});
        tx.commit();
        // Published after the commit, so whoever reloads the employees on this signal finds the
        // new member.
        ctx.publish_change(company_id, "employees");
        return ok(json::object{{"company", company_id}});
    });

    register_outside_signin_routes(r, ctx);
    register_identity_link_routes(r, ctx);
}

}  // namespace orvex
