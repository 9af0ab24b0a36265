/*
 * Gives the sign-in flows a narrow set of calls over users, companies, memberships and roles.
 * Lookups run their own SQL and return small value structs, with an empty optional when no row
 * matches; password hashing, the creation of users, companies and members, and the session itself
 * are passed on to the accounts functions. Nothing here opens a transaction itself, so a caller
 * that needs several calls to succeed together must hold one.
 */
#include "signin/accounts_link.hpp"

#include "accounts/auth.hpp"
#include "accounts/passwords.hpp"
#include "accounts/permissions.hpp"

namespace orvex::signin {

namespace {
// Needs all five columns in the row, so both queries that feed it select the same list. The hash
// itself is not copied, only whether there is one.
UserRef user_of(const db::Row& row) {
    UserRef u;
    u.id = row.integer("id");
    u.email = row.text("email");
    u.login = row.text("login");
    u.name = row.text("full_name");
    u.has_password = !row.is_null("password_hash");
    return u;
}
}  // namespace

std::optional<UserRef> find_user(Context& ctx, const std::string& email_or_login) {
    // An empty text could otherwise match a row whose login or e-mail is stored empty.
    if (email_or_login.empty()) return std::nullopt;
    // The same text may be one user's e-mail and another's login. The CASE then ranks the e-mail
    // match 0 and the login match 1, so LIMIT 1 returns the owner of the e-mail.
    auto row = ctx.conn().query_one(
        "SELECT id, email, login, full_name, password_hash FROM users WHERE email = ? OR login = ? "
        "ORDER BY CASE WHEN email = ? THEN 0 ELSE 1 END LIMIT 1",
        {email_or_login, email_or_login, email_or_login});
    if (!row) return std::nullopt;
    return user_of(*row);
}

std::optional<UserRef> user_by_id(Context& ctx, std::int64_t id) {
    auto row = ctx.conn().query_one(
        "SELECT id, email, login, full_name, password_hash FROM users WHERE id = ?", {id});
    if (!row) return std::nullopt;
    return user_of(*row);
}

bool password_matches(Context& ctx, std::int64_t user_id, const std::string& password) {
    auto row = ctx.conn().query_one("SELECT password_hash FROM users WHERE id = ?", {user_id});
    // An unknown user, an account without a password and input that is empty or over 1024 bytes do
    // not return at once: a quick answer would show from outside which accounts have a password.
    // The text is cut to 1024 bytes to bound the work.
    if (!row || row->is_null("password_hash") || password.empty() || password.size() > 1024) {
        accounts::burn_password_check(password.substr(0, 1024));
        return false;
    }
    return accounts::verify_password(row->text("password_hash"), password);
}

void set_password(Context& ctx, std::int64_t user_id, const std::string& password) {
    // The hash and the cleared change-required flag go in one statement, so neither can be saved
    // without the other.
    ctx.conn().execute(
        "UPDATE users SET password_hash = ?, password_change_required = 0 WHERE id = ?",
        {accounts::hash_password(password), user_id});
}

void mark_email_verified(Context& ctx, std::int64_t user_id) {
    ctx.conn().execute("UPDATE users SET email_verified = 1 WHERE id = ? AND email_verified = 0",
                       {user_id});
}

void set_user_name(Context& ctx, std::int64_t user_id, const std::string& name) {
    ctx.conn().execute("UPDATE users SET full_name = ? WHERE id = ?", {name, user_id});
}

std::int64_t create_user(Context& ctx, const std::string& email, const std::string& name,
                         const std::optional<std::string>& password) {
    // The empty third argument is the login; a missing password is passed on as empty text.
    return accounts::create_user(ctx, name, "", email, password.value_or(""));
}

std::vector<CompanyRef> companies_of(Context& ctx, std::int64_t user_id) {
    std::vector<CompanyRef> out;
    // Invited memberships are listed too, as only deactivated ones are left out. Ordering by id
    // after name keeps companies of the same name in a fixed order.
    for (const auto& row : ctx.conn().query(
             "SELECT c.id, c.name FROM memberships m JOIN companies c ON c.id = m.company_id "
             "WHERE m.user_id = ? AND m.status != 'deactivated' ORDER BY c.name, c.id",
             {user_id}))
        out.push_back({row.text("id"), row.text("name")});
    return out;
}

std::optional<CompanyRef> company_by_id(Context& ctx, const std::string& company_id) {
    auto row = ctx.conn().query_one("SELECT id, name FROM companies WHERE id = ?", {company_id});
    if (!row) return std::nullopt;
    return CompanyRef{row->text("id"), row->text("name")};
}

std::optional<std::string> membership_state(Context& ctx, std::int64_t user_id,
                                            const std::string& company_id) {
    auto row =
        ctx.conn().query_one("SELECT status FROM memberships WHERE company_id = ? AND user_id = ?",
                             {company_id, user_id});
    if (!row) return std::nullopt;
    return row->text("status");
}

std::string create_company(Context& ctx, const std::string& name, const std::string& inn) {
    auto id = "c" + random_token(9);
    // Leaves no '-' or '_' in the id: a token "a-b_" gives "caxbx".
    for (auto& ch : id)
        if (ch == '-' || ch == '_') ch = 'x';
    std::vector<std::string> modules;
    for (auto m : accounts::module_catalogue()) modules.emplace_back(m);
    accounts::create_company(ctx, id, name, modules);
    // The company row must exist by now, since an UPDATE that matches no row would lose the number
    // without an error.
    ctx.conn().execute("UPDATE companies SET inn = ? WHERE id = ?", {inn, id});
    return id;
}

void add_member(Context& ctx, std::int64_t user_id, const std::string& company_id,
                const std::string& role_slug) {
    accounts::add_member(ctx, company_id, user_id, {role_slug});
}

std::string role_name(Context& ctx, const std::string& company_id, const std::string& role_slug) {
    // The company's own role row comes first, so its name wins over the built-in label; the bare
    // slug is the last resort, and the result is never an error.
    auto row = ctx.conn().query_one("SELECT name FROM roles WHERE company_id = ? AND slug = ?",
                                    {company_id, role_slug});
    if (row) return row->text("name");
    if (auto role = accounts::find_staff_role(role_slug)) return std::string(role->label);
    return role_slug;
}

boost::json::object sign_in(Context& ctx, const http::Request& req, std::int64_t user_id,
                            const std::optional<std::string>& company) {
    return accounts::sign_in(ctx, req, user_id, company);
}

}  // namespace orvex::signin
