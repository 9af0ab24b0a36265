/*
 * Turns bearer tokens into callers with their roles, permissions, modules and object scope, and
 * opens the sessions that issue those tokens. A request passes from authenticate through
 * lookup_token, which joins session, membership and company in one query, to load_grants, which
 * reuses a shared in-memory set while the capability version is unchanged. Code that alters roles,
 * modules or objects must therefore raise a caps_version. Sign-in runs from sign_in through
 * issue_session to session_answer, with the writes in nested transactions. The tables hold tokens
 * as hashes, plus a sealed copy of the pair that replaced a spent refresh token.
 */
#include "accounts/auth.hpp"

#include <sodium.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "accounts/passwords.hpp"
#include "accounts/permissions.hpp"
#include "http/errors.hpp"
#include "http/request.hpp"

namespace orvex::accounts {

namespace json = boost::json;
using http::ApiError;

void Caller::require(std::string_view perm) const {
    if (!can(perm)) throw http::forbidden("forbidden", "Недостаточно прав для этого действия.");
}
void Caller::require_module(std::string_view m) const {
    if (!has_module(m))
        throw http::forbidden("module_disabled", "Модуль не подключен для компании.");
}
json::value Caller::scope() const {
    if (company_status == "read_only") return "read_only";
    return nullptr;
}

namespace {

std::string base64url(std::string_view raw) {
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                    '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                      raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length includes a terminating zero, so the string is cut back to the text: 3
    // bytes reserve 5 characters and keep 4.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// What a member's roles, modules and object scope give, remembered per member and
// capability version: every change of those grows the version (bump_capabilities), so a
// remembered set is never used after a change.
struct Grants {
    std::int64_t version = -1;
    std::vector<std::string> roles;
    std::set<std::string> perms;
    std::set<std::string> modules;
    bool all_scoped = false;
    std::vector<json::value> object_ids;
    std::string capabilities_body;  // the GET /users/me/capabilities answer of these grants
};
// Guards the map and the database name together. The entries are shared pointers to const data, so
// a reader keeps its set after the lock is gone, even if the map is cleared meanwhile.
std::mutex g_grants_mutex;
std::unordered_map<std::string, std::shared_ptr<const Grants>> g_grants;
std::string g_grants_db;  // the database file the remembered sets belong to

std::shared_ptr<const Grants> load_grants(Context& ctx, std::int64_t user_id,
                                          const std::string& company_id, std::int64_t version,
                                          bool restricted_flag) {
    // The flag is part of the key because it decides whether object_ids are loaded; the version is
    // not, so a newer set replaces the older one under the same key, such as "7|demo|1".
    auto key = std::to_string(user_id) + "|" + company_id + "|" + std::to_string(restricted_flag);
    {
        std::lock_guard lock(g_grants_mutex);
        // User ids and versions mean something only within one database, so a change of database
        // empties the map.
        if (g_grants_db != ctx.db.name()) {
            g_grants.clear();
            g_grants_db = ctx.db.name();
        }
        if (auto it = g_grants.find(key); it != g_grants.end() && it->second->version == version)
            return it->second;
    }
    // The queries run without the lock. Two threads may then build the same set at once; the later
    // store wins, and a set with another version is simply rebuilt at the next lookup.
    auto& c = ctx.conn();
    auto g = std::make_shared<Grants>();
    g->version = version;
    bool all_scoped = true;
    std::string last_slug;
    // One row per role and permission; ordering by role id keeps a role's rows together, so a
    // change of slug marks a new role. The LEFT JOIN keeps a role without permissions as one row
    // with a null: roles with 3 and 0 permissions give 4 rows.
    for (const auto& row : c.query("SELECT r.slug, r.is_object_scoped, rp.permission FROM "
                                   "membership_roles mr JOIN roles r ON r.id = "
                                   "mr.role_id LEFT JOIN role_permissions rp ON rp.role_id = r.id "
                                   "WHERE mr.company_id = ? AND "
                                   "mr.user_id = ? ORDER BY r.id",
                                   {company_id, user_id})) {
        auto slug = row.text("slug");
        if (slug != last_slug) {
            g->roles.push_back(slug);
            last_slug = slug;
            if (!row.integer("is_object_scoped")) all_scoped = false;
        }
        if (!row.is_null("permission")) g->perms.insert(row.text("permission"));
    }
    // The check for roles matters: with no rows all_scoped is still true, and a member without
    // roles would count as restricted by role.
    g->all_scoped = !g->roles.empty() && all_scoped;
    for (const auto& row :
         c.query("SELECT module FROM company_modules WHERE company_id = ?", {company_id}))
        g->modules.insert(row.text("module"));
    if (restricted_flag || g->all_scoped)
        for (const auto& row : c.query("SELECT object_id FROM membership_objects WHERE company_id "
                                       "= ? AND user_id = ? ORDER BY object_id",
                                       {company_id, user_id}))
            g->object_ids.push_back(db::to_json(row.at("object_id")));
    {
        // Modules and permissions come from ordered sets and object ids from a sorted query, so
        // the same grants give the same text. ids stays empty for an unrestricted member, and the
        // restricted field tells that apart from a restricted member with no objects.
        bool restricted = restricted_flag || g->all_scoped;
        json::array ids, modules, perms, performers;
        if (restricted)
            for (const auto& id : g->object_ids) ids.push_back(id);
        for (const auto& m : g->modules) modules.push_back(json::string(m));
        for (const auto& x : g->perms) perms.push_back(json::string(x));
        for (auto slug : performer_role_slugs()) performers.push_back(json::string(slug));
        g->capabilities_body = json::serialize(json::object{
            {"version", version},
            {"object_scope",
             json::object{{"restricted", restricted}, {"object_ids", std::move(ids)}}},
            {"modules", std::move(modules)},
            {"perms", std::move(perms)},
            {"performer_role_slugs", std::move(performers)},
            {"roles", json::value_from(g->roles)},
        });
    }
    // Inside a transaction the rows may still be rolled back: do not remember them.
    if (!c.in_transaction()) {
        std::lock_guard lock(g_grants_mutex);
        if (g_grants.size() > 10000) g_grants.clear();
        g_grants[key] = g;
    }
    return g;
}

void apply_grants(Caller& p, const Grants& g, bool restricted_flag) {
    p.roles = g.roles;
    p.perms = g.perms;
    p.modules = g.modules;
    p.objects_restricted = restricted_flag || g.all_scoped;
    if (p.objects_restricted) {
        p.object_ids = g.object_ids;
        // Ids are also kept as text, so the number 42 and the string "42" become the same entry,
        // while object_ids keeps the types as stored.
        std::set<std::string> scope;
        for (const auto& v : g.object_ids) {
            if (v.is_string())
                scope.insert(std::string(v.as_string()));
            else if (v.is_int64())
                scope.insert(std::to_string(v.as_int64()));
            else if (v.is_uint64())
                scope.insert(std::to_string(v.as_uint64()));
        }
        p.object_scope = std::move(scope);
    }
}

// Guards methods_storage(), whose callers have to hold it. The sign-in methods start switched off
// until set_auth_method changes them.
std::mutex g_methods_mutex;
json::object& methods_storage() {
    static json::object m = {
        {"yandex", false},           {"yandexWeb", false}, {"yandexClientId", ""},
        {"yandexRedirectUri", ""},   {"max", false},       {"companyCreation", false},
        {"emailRegistration", false}};
    return m;
}

}  // namespace

namespace {
// p carries roles, permissions and object scope only when copy_grants was set; grants is filled in
// both cases.
struct TokenLookup {
    Caller p;
    std::shared_ptr<const Grants> grants;
};

// Returns nothing for a token that does not count, which callers turn into 401, and throws for a
// suspended company, so that a client can tell the two apart. Not a pure read: it may also write
// the last-used times.
std::optional<TokenLookup> lookup_token(Context& ctx, const std::string& token, bool copy_grants) {
    if (token.empty() || token.size() > 512) return std::nullopt;
    auto& c = ctx.conn();
    auto now = ctx.clock.now_ms();
    // The token is found by its hash. The inner joins mean that a missing session, membership or
    // company gives no row, just as a revoked session does.
    auto row = c.query_one(
        "SELECT s.id, s.user_id, s.company_id, s.last_used_at, a.expires_at, m.status AS mstatus, "
        "m.objects_restricted, m.caps_version AS mver, co.name, co.status AS cstatus, "
        "co.caps_version AS cver, u.full_name "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
        "JOIN users u ON u.id = s.user_id "
        "JOIN memberships m ON m.company_id = s.company_id AND m.user_id = s.user_id "
        "JOIN companies co ON co.id = s.company_id WHERE a.token_hash = ? AND s.revoked_at IS NULL",
        {sha256_hex(token)});
    if (!row || row->integer("expires_at") <= now || row->text("mstatus") == "deactivated")
        return std::nullopt;
    TokenLookup out;
    auto& p = out.p;
    p.user_id = row->integer("user_id");
    p.company_id = row->text("company_id");
    p.session_id = row->integer("id");
    p.token_expires_at = row->integer("expires_at");
    p.company_name = row->text("name");
    p.user_name = row->text("full_name");
    p.company_status = row->text("cstatus");
    // Either counter raises the sum, so one number covers changes to the member and to the
    // company: 3 + 5 = 8 becomes 9 whichever grows. This holds as long as neither counter is
    // lowered, or an old sum could return.
    p.caps_version = row->integer("mver") + row->integer("cver");
    if (p.company_status == "suspended")
        throw http::forbidden("tenant_suspended",
                              "Доступ компании приостановлен. Свяжитесь с поддержкой.");
    bool flag = row->integer("objects_restricted") != 0;
    out.grants = load_grants(ctx, p.user_id, p.company_id, p.caps_version, flag);
    if (copy_grants) apply_grants(p, *out.grants, flag);
    // Sessions show when they were last used; a minute's precision spares a write per request.
    if (now - row->integer("last_used_at") > 60'000) {
        c.execute("UPDATE sessions SET last_used_at = ? WHERE id = ?", {now, p.session_id});
        c.execute("UPDATE memberships SET last_seen_at = ? WHERE company_id = ? AND user_id = ?",
                  {now, p.company_id, p.user_id});
    }
    return out;
}
}  // namespace

std::optional<Caller> authenticate_token(Context& ctx, const std::string& token) {
    auto found = lookup_token(ctx, token, true);
    if (!found) return std::nullopt;
    return std::move(found->p);
}

namespace detail {
// The capabilities answer of the caller; built once per member and capability version, since
// the cabinet asks for it on every start and after every change notice.
std::string capabilities_body(Context& ctx, const http::Request& req) {
    auto token = req.bearer_token();
    if (token.empty()) throw http::unauthorized("unauthorized", "missing access token");
    auto found = lookup_token(ctx, token, false);
    if (!found) throw http::unauthorized("unauthorized", "access token not accepted");
    return found->grants->capabilities_body;
}
}  // namespace detail

// A missing or unaccepted token gives 401. A read-only company gives 403 on requests that are not
// reads, unless the route passes an access other than Access::standard.
Caller authenticate(Context& ctx, const http::Request& req, Access access,
                       bool allow_query_token) {
    auto token = req.bearer_token(allow_query_token);
    if (token.empty()) throw http::unauthorized("unauthorized", "missing access token");
    auto p = authenticate_token(ctx, token);
    if (!p) throw http::unauthorized("unauthorized", "access token not accepted");
    if (p->read_only() && !req.is_read() && access == Access::standard)
        throw http::forbidden("tenant_read_only",
                              "Доступ ограничен — доступны просмотр и выгрузка.");
    return std::move(*p);
}

// An empty need asks for a valid sign-in alone, without a permission.
Caller caller_of(Context& ctx, const http::Request& req, std::string_view need, Access access) {
    auto caller = authenticate(ctx, req, access);
    if (!need.empty()) caller.require(need);
    return caller;
}

void create_company(Context& ctx, const std::string& id, const std::string& name,
                    const std::vector<std::string>& modules) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    c.execute("INSERT INTO companies (id, name, created_at) VALUES (?, ?, ?)",
              {id, name, ctx.clock.now_ms()});
    for (const auto& role : staff_roles()) {
        c.execute(
            "INSERT INTO roles (company_id, slug, name, kind, is_system, is_object_scoped) VALUES "
            "(?, ?, ?, 'staff', "
            "1, ?)",
            {id, std::string(role.slug), std::string(role.label),
             std::int64_t{role.object_scoped}});
        // Has to be read before the permission inserts, which could move the last id on.
        auto role_id = c.last_insert_id();
        for (const auto& perm : role.permissions)
            c.execute("INSERT INTO role_permissions (role_id, permission) VALUES (?, ?)",
                      {role_id, perm});
    }
    for (const auto& m : modules)
        c.execute(
            "INSERT INTO company_modules (company_id, module) VALUES (?, ?) ON CONFLICT DO NOTHING",
            {id, m});
    tx.commit();
}

// An empty login, email or password is stored as NULL, not as an empty string. The user belongs to
// no company yet: until add_member runs, sign_in answers auth/no_company.
std::int64_t create_user(Context& ctx, const std::string& full_name, const std::string& login,
                         const std::string& email, const std::string& password,
                         bool password_change_required) {
    auto& c = ctx.conn();
    auto hash = password.empty() ? db::Value(nullptr) : db::Value(hash_password(password));
    c.execute(
        "INSERT INTO users (full_name, login, email, password_hash, password_change_required, "
        "created_at) VALUES "
        "(?, ?, ?, ?, ?, ?)",
        {full_name, login.empty() ? db::Value(nullptr) : db::Value(login),
         email.empty() ? db::Value(nullptr) : db::Value(email), hash,
         std::int64_t{password_change_required}, ctx.clock.now_ms()});
    return c.last_insert_id();
}

// Adds the member or, if already there, updates the status, and in both cases replaces the roles
// with the given list. An empty list leaves the member without roles.
void add_member(Context& ctx, const std::string& company_id, std::int64_t user_id,
                const std::vector<std::string>& role_slugs, const std::string& status) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    c.execute(
        "INSERT INTO memberships (company_id, user_id, status, created_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (company_id, user_id) DO UPDATE SET status = excluded.status",
        {company_id, user_id, status, ctx.clock.now_ms()});
    c.execute("DELETE FROM membership_roles WHERE company_id = ? AND user_id = ?",
              {company_id, user_id});
    for (const auto& slug : role_slugs) {
        // Role ids belong to one company, so the slug is looked up within it. An unknown slug
        // throws before the commit, when the old roles are already deleted in this transaction.
        auto role = c.query_one("SELECT id FROM roles WHERE company_id = ? AND slug = ?",
                                {company_id, normalize_role_slug(slug)});
        if (!role) throw http::invalid_field("roles", "Неизвестная роль " + slug);
        c.execute("INSERT INTO membership_roles (company_id, user_id, role_id) VALUES (?, ?, ?)",
                  {company_id, user_id, role->integer("id")});
    }
    // Raised in the same transaction as the roles, so the remembered grants stop matching as soon
    // as the change is visible. No notice is published here, unlike in bump_capabilities.
    c.execute(
        "UPDATE memberships SET caps_version = caps_version + 1 WHERE company_id = ? AND user_id = "
        "?",
        {company_id, user_id});
    tx.commit();
}

// Replaces the whole object list. The list is stored even when restricted is false, and
// load_grants then still uses it if the member's roles are all object-scoped.
void set_member_objects(Context& ctx, const std::string& company_id, std::int64_t user_id,
                        bool restricted, const std::vector<json::value>& object_ids) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    c.execute("UPDATE memberships SET objects_restricted = ? WHERE company_id = ? AND user_id = ?",
              {std::int64_t{restricted}, company_id, user_id});
    c.execute("DELETE FROM membership_objects WHERE company_id = ? AND user_id = ?",
              {company_id, user_id});
    for (const auto& id : object_ids) {
        // Whole numbers and text keep their types; other kinds, such as null or a fraction, throw
        // before the commit.
        db::Value v = id.is_int64() ? db::Value(id.as_int64())
                      : id.is_string()
                          ? db::Value(std::string(id.as_string()))
                          : throw http::invalid_field("object_ids", "Идентификаторы объектов — числа или текст.");
        c.execute(
            "INSERT INTO membership_objects (company_id, user_id, object_id) VALUES (?, ?, ?) ON "
            "CONFLICT DO NOTHING",
            {company_id, user_id, v});
    }
    c.execute(
        "UPDATE memberships SET caps_version = caps_version + 1 WHERE company_id = ? AND user_id = "
        "?",
        {company_id, user_id});
    tx.commit();
}

// A user_id of 0 means the whole company: raising the company's counter changes the version sum of
// each member in one write.
void bump_capabilities(Context& ctx, const std::string& company_id, std::int64_t user_id) {
    auto& c = ctx.conn();
    if (user_id)
        c.execute(
            "UPDATE memberships SET caps_version = caps_version + 1 WHERE company_id = ? AND "
            "user_id = ?",
            {company_id, user_id});
    else
        c.execute("UPDATE companies SET caps_version = caps_version + 1 WHERE id = ?",
                  {company_id});
    json::object extra;
    if (user_id) extra["user_id"] = user_id;
    // Inside a transaction no notice goes out: a client that asked again before the commit would
    // still get the old capabilities.
    if (!c.in_transaction()) ctx.publish_change(company_id, "capabilities", extra);
}

// Describes the user as seen in one company: the roles are those held there. SELECT * also fetches
// password_hash, so the fields are copied by name and the hash stays out of the answer.
json::object user_json(Context& ctx, std::int64_t user_id, const std::string& company_id) {
    auto& c = ctx.conn();
    auto u = c.query_one("SELECT * FROM users WHERE id = ?", {user_id});
    if (!u) throw http::not_found();
    json::array roles;
    for (const auto& row : c.query("SELECT r.slug FROM membership_roles mr JOIN roles r ON r.id = "
                                   "mr.role_id WHERE mr.company_id = ? AND "
                                   "mr.user_id = ? ORDER BY r.id",
                                   {company_id, user_id}))
        roles.push_back(json::string(row.text("slug")));
    json::object o;
    o["id"] = user_id;
    o["name"] = u->text("full_name");
    o["fullName"] = u->text("full_name");
    o["login"] = u->is_null("login") ? json::value(nullptr) : json::value(u->text("login"));
    o["email"] = u->is_null("email") ? json::value(nullptr) : json::value(u->text("email"));
    o["phone"] = u->is_null("phone") ? json::value(nullptr) : json::value(u->text("phone"));
    o["avatarUrl"] =
        u->is_null("avatar_url") ? json::value(nullptr) : json::value(u->text("avatar_url"));
    o["availableRoles"] = roles;
    o["roles"] = roles;
    o["passwordChangeRequired"] = u->integer("password_change_required") != 0;
    o["company"] = company_id;
    if (auto co = c.query_one("SELECT name FROM companies WHERE id = ?", {company_id}))
        o["companyName"] = co->text("name");
    return o;
}

namespace {
// secretbox key derived from a refresh token: whoever can open the pair already held the token.
std::array<unsigned char, crypto_secretbox_KEYBYTES> successor_key(const std::string& refresh) {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    // The context goes in as the hash key, without its trailing zero, and sets this derivation
    // apart from the stored hash of the same token: a database row alone does not yield the key.
    // Changing the text makes pairs sealed earlier unreadable.
    static const char kContext[] = "orvex refresh successor";
    crypto_generichash(key.data(), key.size(),
                       reinterpret_cast<const unsigned char*>(refresh.data()), refresh.size(),
                       reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1);
    return key;
}

// Seals the new pair under the token it replaces. The box is nonce, MAC and ciphertext in a row,
// then hex: 100 bytes of JSON become 24 + 16 + 100 = 140 bytes and 280 characters.
std::string seal_pair(const std::string& spent, const std::string& access,
                      const std::string& refresh) {
    auto plain = json::serialize(json::array{json::string(access), json::string(refresh)});
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    auto key = successor_key(spent);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                          key.data());
    std::string hex(box.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), out, box.size());
    hex.pop_back();
    return hex;
}
}  // namespace

// Reverses seal_pair: given a spent refresh token, returns the pair that replaced it. Nothing
// comes back for an unknown token, one without a successor, or a box that cannot be opened. The
// query reads just the successor, so expiry and session state are left to the caller.
std::optional<std::pair<std::string, std::string>> replayed_pair(Context& ctx,
                                                                 const std::string& spent) {
    auto row = ctx.conn().query_one("SELECT successor FROM refresh_tokens WHERE token_hash = ?",
                                    {sha256_hex(spent)});
    if (!row || row->is_null("successor")) return std::nullopt;
    const auto hex = row->text("successor");
    std::string box(hex.size() / 2, '\0');
    std::size_t len = 0;
    // The length check also protects the subtraction below: with len under 40 the unsigned size of
    // plain would wrap to a huge value.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), hex.data(),
                       hex.size(), nullptr, &len, nullptr) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    auto key = successor_key(spent);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, in, key.data()) != 0)
        return std::nullopt;
    boost::system::error_code ec;
    auto v = json::parse(plain, ec);
    if (ec || !v.is_array() || v.as_array().size() != 2) return std::nullopt;
    return std::make_pair(std::string(v.as_array()[0].as_string()),
                          std::string(v.as_array()[1].as_string()));
}

// Writes nothing, so it fits both a new pair and one from replayed_pair. The status is read again
// here; sign_in turns a suspended company away earlier, so "support" is for sessions reached
// another way.
json::object session_answer_for(Context& ctx, std::int64_t session_id, std::int64_t user_id,
                                const std::string& company_id, const std::string& access,
                                const std::string& refresh) {
    auto co = ctx.conn().query_one("SELECT name, status FROM companies WHERE id = ?", {company_id});
    json::object out;
    out["access_token"] = access;
    out["refresh_token"] = refresh;
    out["token_type"] = "Bearer";
    out["expires_in"] = ctx.config.access_token_ttl.count();
    out["user"] = user_json(ctx, user_id, company_id);
    out["company"] = company_id;
    out["company_name"] = co ? co->text("name") : "";
    auto status = co ? co->text("status") : "";
    out["scope"] = status == "read_only"   ? json::value("read_only")
                   : status == "suspended" ? json::value("support")
                                           : json::value(nullptr);
    out["session_id"] = session_id;
    return out;
}

// Adds a new token pair to a session. issue_session calls it with a transaction already open on
// the same connection, so the transactions have to nest. spent_refresh is the token being
// exchanged, or empty when there is none.
json::object session_answer(Context& ctx, std::int64_t session_id, std::int64_t user_id,
                            const std::string& company_id, const std::string& spent_refresh) {
    auto& c = ctx.conn();
    auto now = ctx.clock.now_ms();
    db::Transaction tx(c);
    // The access token carries its company in a readable middle part (support sessions read
    // it); the server trusts only the stored hash of the whole token.
    json::object claims{{"tenant", company_id}, {"sub", user_id}};
    // The form is "oxa.", the claims, a dot and the random part. The claims are encoded, not
    // encrypted, so nothing confidential may go into them.
    auto access = "oxa." + base64url(json::serialize(claims)) + "." + random_token(32);
    auto refresh = "oxr." + random_token(32);
    auto access_ttl =
        std::chrono::duration_cast<std::chrono::milliseconds>(ctx.config.access_token_ttl).count();
    auto refresh_ttl =
        std::chrono::duration_cast<std::chrono::milliseconds>(ctx.config.refresh_token_ttl).count();
    c.execute("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)",
              {sha256_hex(access), session_id, now + access_ttl});
    c.execute("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)",
              {sha256_hex(refresh), session_id, now + refresh_ttl});
    // Clears out this session's expired tokens; earlier ones still in date keep working beside the
    // new one.
    c.execute("DELETE FROM access_tokens WHERE session_id = ? AND expires_at <= ?",
              {session_id, now});
    c.execute("UPDATE sessions SET last_used_at = ? WHERE id = ?", {now, session_id});
    // Saved in the same transaction as the new hashes, so a replay cannot return a pair that was
    // never stored.
    if (!spent_refresh.empty())
        c.execute("UPDATE refresh_tokens SET successor = ? WHERE token_hash = ?",
                  {seal_pair(spent_refresh, access, refresh), sha256_hex(spent_refresh)});
    tx.commit();
    return session_answer_for(ctx, session_id, user_id, company_id, access, refresh);
}

json::object issue_session(Context& ctx, const http::Request& req, std::int64_t user_id,
                           const std::string& company_id) {
    auto& c = ctx.conn();
    auto now = ctx.clock.now_ms();
    db::Transaction tx(c);
    auto ua = std::string(req.header(http::bhttp::field::user_agent)).substr(0, 300);
    c.execute(
        "INSERT INTO sessions (user_id, company_id, created_at, last_used_at, user_agent) VALUES "
        "(?, ?, ?, ?, ?)",
        {user_id, company_id, now, now, ua});
    auto session_id = c.last_insert_id();
    // The first sign-in turns an invitation into an active membership; the status condition leaves
    // other memberships untouched.
    c.execute(
        "UPDATE memberships SET status = 'active', last_seen_at = ? WHERE company_id = ? AND "
        "user_id = ? AND "
        "status = 'invited'",
        {now, company_id, user_id});
    auto out = session_answer(ctx, session_id, user_id, company_id);
    tx.commit();
    return out;
}

// The caller must have proved the identity already, as no password is checked here. The result is
// a session, a list of companies to choose from, or a 403.
json::object sign_in(Context& ctx, const http::Request& req, std::int64_t user_id,
                     const std::optional<std::string>& company) {
    auto& c = ctx.conn();
    auto rows = c.query(
        "SELECT c.id, c.name, c.status FROM memberships m JOIN companies c ON c.id = m.company_id "
        "WHERE m.user_id = "
        "? AND m.status != 'deactivated' ORDER BY c.name, c.id",
        {user_id});
    if (rows.empty())
        throw http::forbidden(
            "auth/no_company",
            "Аккаунт не привязан ни к одной компании. Обратитесь к администратору.");
    const db::Row* chosen = nullptr;
    // An empty company counts as none given. A named one has to be among the member's own
    // companies, even if there is just one.
    if (company && !company->empty()) {
        for (const auto& r : rows)
            if (r.text("id") == *company) chosen = &r;
        if (!chosen)
            throw http::forbidden("auth/company_forbidden", "Нет доступа к выбранной компании.");
    } else if (rows.size() == 1) {
        chosen = &rows.front();
    } else {
        // No session is opened here. The client calls again with a schema_name from the list;
        // suspended companies are listed too and refused after the choice.
        json::array companies;
        for (const auto& r : rows)
            companies.push_back(
                json::object{{"schema_name", r.text("id")}, {"company_name", r.text("name")}});
        return json::object{{"requires_company_selection", true},
                            {"companies", std::move(companies)}};
    }
    if (chosen->text("status") == "suspended")
        throw http::forbidden(
            "tenant_suspended",
            "Доступ компании приостановлен. Обратитесь к администратору компании.");
    return issue_session(ctx, req, user_id, chosen->text("id"));
}

namespace {
PasswordSignInHooks& hooks_storage() {
    static PasswordSignInHooks hooks;
    return hooks;
}
}  // namespace

// Set once while the routes are registered, before the listener starts.
void set_password_sign_in_hooks(PasswordSignInHooks hooks) { hooks_storage() = std::move(hooks); }
const PasswordSignInHooks& password_sign_in_hooks() { return hooks_storage(); }

void set_auth_method(const std::string& name, json::value value) {
    std::lock_guard lock(g_methods_mutex);
    methods_storage()[name] = std::move(value);
}

json::object auth_methods() {
    std::lock_guard lock(g_methods_mutex);
    // The copy is made before the lock is released, so the caller's object is unaffected by later
    // changes.
    return methods_storage();
}

}  // namespace orvex::accounts
