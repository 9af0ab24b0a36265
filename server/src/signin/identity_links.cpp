/*
 * Registers the two routes with which a signed-in user lists the outside providers linked to the
 * account and unlinks one. Both take the user id from caller_of and not from a path or body field,
 * so the queries touch the caller's own rows only.
 */
#include "signin/identity_links.hpp"

#include "accounts/caller.hpp"
#include "db/database.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"

namespace orvex::signin {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// A user may have several subjects at one provider. Links made at 100 and 200 become one entry
// dated 100.
constexpr const char* kListSql =
    "SELECT provider, MIN(created_at) AS linked_at FROM signin_identities WHERE user_id = ? "
    "GROUP BY provider ORDER BY provider";
// Has no subject in its condition, so it removes all of the user's links to that provider.
constexpr const char* kUnlinkSql =
    "DELETE FROM signin_identities WHERE user_id = ? AND provider = ?";

// Must name each provider stored in signin_identities; one left out would be listed but could not
// be unlinked.
bool known_provider(const std::string& provider) {
    return provider == "yandex" || provider == "max";
}

}  // namespace

void register_identity_link_routes(Router& r, Context& ctx) {
    // One entry per provider linked to the caller: {provider, linked_at}.
    r.add("GET", "/users/me/identities", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        json::array out;
        for (const auto& row : ctx.conn().query(kListSql, {who.user_id})) {
            out.push_back(json::object{{"provider", row.text("provider")},
                                       {"linked_at", iso8601(row.integer("linked_at"))}});
        }
        return ok(json::object{{"identities", std::move(out)}});
    });
    // Removes the caller's own links to one provider; signing in with it then stops working.
    r.add("DELETE", "/users/me/identities/{provider}", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        const std::string provider = req.param("provider");
        // Without this check a misspelt provider would delete nothing and still be answered as a
        // success.
        if (!known_provider(provider)) throw not_found("unknown_provider");
        db::Transaction tx(ctx.conn());
        ctx.conn().execute(kUnlinkSql, {who.user_id, provider});
        tx.commit();
        return no_content();
    });
}

}  // namespace orvex::signin
