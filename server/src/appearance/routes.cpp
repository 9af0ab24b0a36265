// GET and PATCH "/users/me/appearance": the caller's appearance document. A PATCH carries a merge
// patch (a JSON object); after commit an "appearance" update goes to the user's feed in each of
// their companies and "appearance_updated" to all of their connections.
#include "accounts/caller.hpp"
#include "appearance/appearance.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "realtime/realtime.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

void register_appearance_routes(Router& r, Context& ctx);

void register_appearance_routes(Router& r, Context& ctx) {
    // The user's own settings: a read-only company does not freeze them.
    r.add("GET", "/users/me/appearance", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        auto& c = ctx.conn();
        db::ReadSnapshot snap(c);
        return ok(json::object{{"appearance", appearance::document_of(c, p.user_id)}});
    });
    r.add("PATCH", "/users/me/appearance", [&ctx](Request& req) {
        auto p = accounts::caller_of(ctx, req, {}, accounts::Access::allow_read_only);
        auto body = req.json();
        if (!body.is_object())
            throw bad_request("invalid_json", "Передайте изменения оформления объектом JSON.");
        auto& c = ctx.conn();
        db::Transaction tx(c);
        auto now = ctx.clock.now_ms();
        auto document = appearance::apply_patch(c, p.user_id, body.as_object(), now);
        auto companies = appearance::note_change(c, p.user_id, now);
        tx.commit();
        const json::object frame{{"event", "appearance_updated"}};
        for (const auto& company : companies) {
            realtime::deliver_updates(ctx, company, p.user_id);
            realtime::publish_to_users(ctx, company, {p.user_id}, frame);
        }
        return ok(json::object{{"appearance", std::move(document)}});
    });
}

}  // namespace orvex
