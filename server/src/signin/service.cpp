/*
 * Carries a sign-in through its stages and keeps their state in database rows. An e-mail code or
 * password is followed, for a user with a TOTP factor, by a short-lived continuation token; that
 * token is spent once the second factor is accepted, and sign_in then yields a session or asks for
 * a company. Checking and spending are separate calls for e-mail codes and continuation tokens, so
 * callers must pair them. Tokens and codes reach the user in the clear while their rows hold only
 * hashes, so lookups hash the presented value first. Time comes from ctx.clock in milliseconds.
 */
#include "signin/service.hpp"

#include "accounts/passwords.hpp"
#include "http/errors.hpp"
#include "signin/totp.hpp"

#include <sodium.h>

#include <cctype>

namespace orvex::signin {

namespace json = boost::json;
using http::ApiError;

// Unsalted on purpose of lookup: the same input must give the same hash, because token rows are
// found by equality on it. Changing the function makes the stored tokens, e-mail codes and
// recovery codes unmatchable.
std::string hash_secret(std::string_view secret) { return sha256_hex(secret); }

namespace {

// Draws evenly from 0 to 999999 and pads on the left, so 42 becomes "000042". The bound keeps the
// string at six characters or fewer; a larger one would make 6 - code.size() wrap round.
std::string six_digits() {
    std::string code = std::to_string(randombytes_uniform(1'000'000));
    return std::string(6 - code.size(), '0') + code;
}

// "ABCD-EFGH" style, without letters that read alike.
std::string recovery_code() {
    // 32 symbols, with I, O, 0 and 1 left out. Ten independent draws give 50 bits of randomness.
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 10; ++i) {
        // The dash goes in before the sixth symbol, so the result is two groups of five, 11
        // characters in all.
        if (i == 5) out += '-';
        out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return out;
}

// Brings typed and generated codes to one form before hashing: "abcde-fghjk" and "ABCDE FGHJK"
// both become "ABCDEFGHJK". Enrolment and use must both go through it, or the hashes differ.
std::string normalize_recovery(std::string_view code) {
    std::string out;
    for (char c : code) {
        if (c == '-' || c == ' ') continue;
        // toupper is undefined for negative values other than EOF, hence the cast through unsigned
        // char for non-ASCII bytes.
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

// --- e-mail codes --------------------------------------------------------------------------

void send_email_code(Context& ctx, const std::string& email, const std::string& purpose) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    // Looks at the newest row whether or not it was consumed, so using a code does not lift the
    // resend wait. A row created at 0 refuses a request at 59,999 ms and allows one at 60,000.
    auto last = c.query_one(
        "SELECT created_at FROM signin_email_codes WHERE email = ? AND purpose = ? ORDER BY id "
        "DESC LIMIT 1",
        {email, purpose});
    if (last && now - last->integer("created_at") < kResendIntervalMs)
        throw ApiError(429, "auth/code_resend_too_soon");
    const auto code = six_digits();
    db::Transaction tx(c);
    // A new code replaces the older ones.
    c.execute(
        "UPDATE signin_email_codes SET consumed_at = ? WHERE email = ? AND purpose = ? AND "
        "consumed_at IS NULL",
        {now, email, purpose});
    // The address is hashed together with the code, so equal codes for two addresses have
    // different hashes. check_email_code must build the same "email:code" string, with the address
    // spelled the same way.
    c.execute(
        "INSERT INTO signin_email_codes (email, purpose, code_hash, created_at, expires_at) VALUES "
        "(?, ?, ?, ?, ?)",
        {email, purpose, hash_secret(email + ":" + code), now, now + kCodeLifetimeMs});
    const bool login = purpose == "login";
    // Mail goes out before the commit: if send_mail throws, the commit is not reached. The ten
    // minutes named in the text must be kept in step with kCodeLifetimeMs by hand.
    send_mail(ctx, email,
              (login ? "Код для входа в Orvex: " : "Код подтверждения почты Orvex: ") + code,
              "Ваш код: " + code +
                  "\n\nКод действует 10 минут. Если вы не запрашивали код, просто "
                  "не отвечайте на это письмо.");
    tx.commit();
}

std::int64_t check_email_code(Context& ctx, const std::string& email, const std::string& purpose,
                              const std::string& code) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    auto row = c.query_one(
        "SELECT id, code_hash, attempts FROM signin_email_codes WHERE email = ? AND purpose = ? "
        "AND consumed_at IS NULL AND expires_at > ? ORDER BY id DESC LIMIT 1",
        {email, purpose, now});
    // Five wrong tries close the code: the sixth call is refused even with the right digits. A
    // missing, expired or exhausted code gives the same error as a wrong one.
    if (!row || row->integer("attempts") >= kCodeAttempts)
        throw http::unauthorized("auth/invalid_code");
    if (row->text("code_hash") != hash_secret(email + ":" + code)) {
        // The count is written before the throw. A caller that wraps this call in a transaction
        // and rolls it back on the exception would lose the attempt.
        c.execute("UPDATE signin_email_codes SET attempts = attempts + 1 WHERE id = ?",
                  {row->integer("id")});
        throw http::unauthorized("auth/invalid_code");
    }
    return row->integer("id");
}

// Sets the mark that check_email_code filters on. Until this runs, a code that passed the check
// can pass again.
void consume_email_code(Context& ctx, std::int64_t code_id) {
    ctx.conn().execute("UPDATE signin_email_codes SET consumed_at = ? WHERE id = ?",
                       {ctx.clock.now_ms(), code_id});
}

// --- second factor ---------------------------------------------------------------------------

bool has_totp(Context& ctx, std::int64_t user_id) {
    return ctx.conn()
        .query_one("SELECT 1 FROM signin_totp WHERE user_id = ?", {user_id})
        .has_value();
}

// Replaces an existing factor as a whole: new secret, step mark reset, old recovery codes deleted.
// The transaction keeps the secret and its recovery codes from changing apart. The returned struct
// is the only place where the recovery codes appear in readable form.
TotpEnrollment enroll_totp(Context& ctx, std::int64_t user_id, std::optional<std::string> secret) {
    auto& c = ctx.conn();
    TotpEnrollment out;
    if (!secret) {
        // 20 random bytes are 160 bits, which is 32 Base32 characters.
        std::string raw(20, '\0');
        randombytes_buf(raw.data(), raw.size());
        secret = base32_encode(raw);
    }
    out.secret = *secret;
    db::Transaction tx(c);
    // A last_step of -1 lies below every real step, so the first valid code after enrolment is
    // accepted. Without the reset, a re-enrolled user would inherit the old secret's mark.
    c.execute(
        "INSERT INTO signin_totp (user_id, secret, last_step, created_at) VALUES (?, ?, -1, ?) "
        "ON CONFLICT (user_id) DO UPDATE SET secret = excluded.secret, last_step = -1, "
        "created_at = excluded.created_at",
        {user_id, out.secret, ctx.clock.now_ms()});
    c.execute("DELETE FROM signin_recovery_codes WHERE user_id = ?", {user_id});
    for (int i = 0; i < 8; ++i) {
        out.recovery_codes.push_back(recovery_code());
        c.execute("INSERT INTO signin_recovery_codes (user_id, code_hash) VALUES (?, ?)",
                  {user_id, hash_secret(normalize_recovery(out.recovery_codes.back()))});
    }
    tx.commit();
    return out;
}

// Matches the code to a time step, then claims that step. At 1,700,000,000 seconds the current
// step is 56,666,666 and its two neighbours also match; once 56,666,666 is recorded, that code and
// the one before it are refused. No factor or an undecodable secret gives false.
bool check_totp(Context& ctx, std::int64_t user_id, const std::string& code) {
    auto& c = ctx.conn();
    auto row =
        c.query_one("SELECT secret, last_step FROM signin_totp WHERE user_id = ?", {user_id});
    if (!row) return false;
    auto secret = base32_decode(row->text("secret"));
    if (!secret) return false;
    auto step = totp_match(*secret, code, ctx.clock.now_ms() / 1000);
    if (!step || *step <= row->integer("last_step")) return false;
    // Only a later step moves the mark, so a code seen once cannot be replayed.
    return c.execute("UPDATE signin_totp SET last_step = ? WHERE user_id = ? AND last_step < ?",
                     {*step, user_id, *step}) == 1;
}

// Finds and spends the code in a single UPDATE, so the result is true only when an unused row was
// marked. LIMIT 1 keeps it to one row even if two hashes were equal.
bool use_recovery_code(Context& ctx, std::int64_t user_id, const std::string& code) {
    const auto normalized = normalize_recovery(code);
    if (normalized.empty()) return false;
    return ctx.conn().execute(
               "UPDATE signin_recovery_codes SET used_at = ? WHERE id = (SELECT id FROM "
               "signin_recovery_codes "
               "WHERE user_id = ? AND code_hash = ? AND used_at IS NULL LIMIT 1)",
               {ctx.clock.now_ms(), user_id, hash_secret(normalized)}) == 1;
}

// --- continuation token ----------------------------------------------------------------------

std::string issue_pending(Context& ctx, std::int64_t user_id, const std::string& stage, bool staff,
                          const std::optional<std::string>& company_id) {
    // The caller gets the raw token and the table gets its hash, so a lost token cannot be read
    // back from the row.
    auto token = random_token(32);
    db::Value company = company_id ? db::Value(*company_id) : db::Value(nullptr);
    ctx.conn().execute(
        "INSERT INTO signin_pending (token_hash, user_id, stage, staff, company_id, expires_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {hash_secret(token), user_id, stage, static_cast<std::int64_t>(staff), company,
         ctx.clock.now_ms() + kPendingLifetimeMs});
    return token;
}

// Despite the name, this leaves the row live. The caller ends it with finish_pending on success or
// counts a wrong code with fail_pending; after five failures the token is refused here.
Pending take_pending(Context& ctx, const std::string& token) {
    if (token.empty()) throw http::unauthorized("auth/invalid_totp_token");
    auto row = ctx.conn().query_one(
        "SELECT * FROM signin_pending WHERE token_hash = ? AND used_at IS NULL AND expires_at > ?",
        {hash_secret(token), ctx.clock.now_ms()});
    if (!row || row->integer("attempts") >= kPendingAttempts)
        throw http::unauthorized("auth/invalid_totp_token");
    Pending p;
    p.token_hash = row->text("token_hash");
    p.user_id = row->integer("user_id");
    p.stage = row->text("stage");
    p.staff = row->integer("staff") != 0;
    p.company_id = row->opt_text("company_id");
    p.attempts = static_cast<int>(row->integer("attempts"));
    return p;
}

void finish_pending(Context& ctx, const Pending& p) {
    ctx.conn().execute("UPDATE signin_pending SET used_at = ? WHERE token_hash = ?",
                       {ctx.clock.now_ms(), p.token_hash});
}

void fail_pending(Context& ctx, const Pending& p) {
    ctx.conn().execute("UPDATE signin_pending SET attempts = attempts + 1 WHERE token_hash = ?",
                       {p.token_hash});
}

// Passing factor_passed as true skips the TOTP question, so it must be set only after that factor
// was really checked. The requested company travels inside the "factor" token, to be available
// again when sign-in resumes.
json::object continue_sign_in(Context& ctx, const http::Request& req, const UserRef& user,
                              const std::optional<std::string>& company, bool factor_passed) {
    if (!factor_passed && has_totp(ctx, user.id)) {
        return json::object{{"requires_totp", true},
                            {"totp_token", issue_pending(ctx, user.id, "factor", false, company)}};
    }
    auto out = sign_in(ctx, req, user.id, company);
    if (out.contains("requires_company_selection")) {
        // The token stands for "factor passed, company pending": a code sign-in has no password
        // to repeat with the chosen company.
        out["totp_token"] = issue_pending(ctx, user.id, "company", false, std::nullopt);
    }
    return out;
}

// --- password links --------------------------------------------------------------------------

std::string site_origin(const Context& ctx) {
    const auto& host =
        ctx.config.address == "0.0.0.0" ? std::string("127.0.0.1") : ctx.config.address;
    return "http://" + host + ":" + std::to_string(ctx.config.port);
}

std::string issue_password_link(Context& ctx, std::int64_t user_id, const std::string& kind) {
    auto token = random_token(32);
    const auto now = ctx.clock.now_ms();
    // Any kind other than "invite" gets the one-hour lifetime and the reset path.
    const auto lifetime = kind == "invite" ? kInviteLinkLifetimeMs : kResetLinkLifetimeMs;
    ctx.conn().execute(
        "INSERT INTO signin_password_links (token_hash, user_id, kind, created_at, expires_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {hash_secret(token), user_id, kind, now, now + lifetime});
    return site_origin(ctx) +
           (kind == "invite" ? "/accept-invite/?token=" : "/reset-password/?token=") + token;
}

// --- operators -------------------------------------------------------------------------------

std::optional<Operator> find_operator(Context& ctx, const std::string& identifier,
                                      const std::string& password, bool& checked) {
    auto row = ctx.conn().query_one(
        "SELECT id, identifier, password_hash, role FROM signin_operators WHERE identifier = ?",
        {identifier});
    if (!row) return std::nullopt;
    // Tells the caller that the identifier exists, so a null result can mean a wrong password. It
    // is not cleared here; the caller must start it at false.
    checked = true;
    // The length test comes first, so oversized input is turned away before the password hash is
    // computed.
    if (password.size() > 1024 || !accounts::verify_password(row->text("password_hash"), password))
        return std::nullopt;
    return Operator{row->integer("id"), row->text("identifier"), row->text("role")};
}

json::object issue_operator_session(Context& ctx, const Operator& op) {
    // Kept in seconds for the reply, 28,800, and multiplied by 1000 for the row, which holds
    // milliseconds.
    constexpr std::int64_t expires_in = 8 * 3600;
    const auto now = ctx.clock.now_ms();
    auto access = random_token(32);
    auto refresh = random_token(32);
    auto& c = ctx.conn();
    c.execute(
        "INSERT INTO signin_operator_tokens (token_hash, operator_id, kind, expires_at) VALUES (?, "
        "?, 'access', ?)",
        {hash_secret(access), op.id, now + expires_in * 1000});
    // 30 days are 2,592,000,000 ms, beyond a 32-bit int, hence the LL on the first factor.
    c.execute(
        "INSERT INTO signin_operator_tokens (token_hash, operator_id, kind, expires_at) VALUES (?, "
        "?, 'refresh', ?)",
        {hash_secret(refresh), op.id, now + 30LL * 24 * 3600 * 1000});
    return json::object{{"staff", true},
                        {"token", access},
                        {"refresh_token", refresh},
                        {"role", op.role},
                        {"identifier", op.identifier},
                        {"expires_in", expires_in}};
}

}  // namespace orvex::signin
