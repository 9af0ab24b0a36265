// HTTP face of the tickets collection, its test-control switches and its demo tickets.
#include "accounts/auth.hpp"
#include "http/body.hpp"
#include "tickets/fields.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "tickets/demo.hpp"
#include "tickets/register_links.hpp"
#include "tickets/sync.hpp"
#include "tickets/tickets.hpp"

#include <algorithm>
#include <atomic>

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Used three times: as the starting value, as the reset at registration and when the test switch
// is called without a size.
constexpr std::size_t kDefaultSyncPage = 500;

// Switches of the test surface; the process-wide defaults apply without --test-control.
std::atomic<std::size_t> g_sync_page_size{kDefaultSyncPage};
// How many further POST /tickets answers are to be dropped. It is atomic because request handlers
// can lower it while the test switch sets it.
std::atomic<int> g_lost_answers{0};

// The caller with `need` checked; "tickets.list" is also met by "tickets.list.own_only".
accounts::Caller ticket_caller(Context& ctx, const Request& req, std::string_view need = {}) {
    // The caller is identified even when no right is named. Handlers that leave `need` empty get
    // only that, and decide about rights themselves or hand `who` to the function they call.
    auto who = accounts::caller_of(ctx, req);
    // The own-only exception holds for "tickets.list" alone: a caller with just that right who
    // asks for "tickets.delete" is still refused.
    if (!need.empty() && !who.can(need) && !(need == "tickets.list" && tickets::own_only(who)))
        throw forbidden();
    return who;
}

// A missing or empty parameter means no bound, while unreadable text is refused, so a mistyped
// cursor never turns silently into a request for everything.
std::optional<std::int64_t> time_param(const Request& req, const char* name) {
    auto v = req.query(name);
    if (!v || v->empty()) return std::nullopt;
    auto ms = parse_iso8601(*v);
    if (!ms) throw invalid_field(name, std::string(TimeField{name}.message));
    return ms;
}

}  // namespace

void register_tickets_routes(Router& r, Context& ctx);

void register_tickets_routes(Router& r, Context& ctx) {
    ctx.add_demo_seeder("tickets", tickets::seed_demo_tickets);
    tickets::link_to_register(ctx);

    r.add("GET", "/tickets", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.list");
        tickets::ListQuery q;
        q.object_id = req.query("object_id");
        // "object_id=" would otherwise filter on an empty id; the status below gets the same
        // treatment.
        if (q.object_id && q.object_id->empty()) q.object_id.reset();
        q.status = req.query("status");
        if (q.status && q.status->empty()) q.status.reset();
        q.before = time_param(req, "before");
        if (auto limit = req.query("limit"); limit && !limit->empty()) {
            try {
                // std::stoll throws for text that does not start with a number and for one too
                // large for 64 bits. Both exceptions derive from std::exception, so both become
                // the field error.
                q.limit = std::stoll(*limit);
            } catch (const std::exception&) {
                throw invalid_field("limit", "Укажите целое число.");
            }
        }
        auto page = tickets::list_tickets(ctx.conn(), who, q);
        // nextCursor is present in each answer and null when the page has no further cursor. Both
        // arms are wrapped in json::value because the conditional needs one common type.
        return ok(json::object{{"items", std::move(page.items)},
                               {"nextCursor", page.next_cursor ? json::value(*page.next_cursor)
                                                               : json::value(nullptr)}});
    });

    r.add("POST", "/tickets", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.create");
        // A request without the Idempotency-Key header passes whatever the header lookup gives for
        // an absent one; result.created then tells a new ticket from one that was already there,
        // and picks the answer below.
        auto result = tickets::create_ticket(ctx, who, req.json_object(),
                                             std::string(req.header("Idempotency-Key")));
        auto res = result.created ? created(result.ticket) : ok(result.ticket);
        // Test surface: the ticket is stored, but the caller never hears of it.
        if (int lost = g_lost_answers.load();
            lost > 0 && g_lost_answers.compare_exchange_strong(lost, lost - 1))
            res.set(kDropConnectionHeader, "1");
        return res;
    });

    r.add("GET", "/tickets/sync", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.list");
        // Without `since` the answer is a first full load: sync_answer then reads no tombstones
        // and reports no deleted ids. `sinceId` matters only together with `since`, where it
        // continues within the same stamp.
        auto since = time_param(req, "since");
        auto since_id = req.query("sinceId");
        // sync_answer returns finished JSON text, so it goes out as bytes; ok() is used elsewhere
        // for JSON values.
        auto res = bytes_response(
            200, "application/json; charset=utf-8",
            tickets::sync_answer(ctx.conn(), who, since, since_id, g_sync_page_size.load()));
        // The same cursor gives a different answer once tickets change, so a stored copy must not
        // be reused.
        res.set(boost::beast::http::field::cache_control, "no-store");
        return res;
    });

    r.add("GET", "/tickets/proposed", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.proposed.list");
        return ok(tickets::proposed_tickets(ctx.conn(), who));
    });

    r.add("GET", "/tickets/next-short-id", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.create");
        return ok(json::object{
            {"shortId", std::to_string(tickets::next_short_number(ctx.conn(), who.company_id))}});
    });

    r.add("GET", "/tickets/{id}", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req);
        // Any one of three rights opens the route. The caller then goes to find_ticket with the
        // id, and an empty result becomes 404.
        if (!who.can("tickets.list") && !tickets::own_only(who) &&
            !who.can("tickets.proposed.list"))
            throw forbidden();
        auto ticket = tickets::find_ticket(ctx.conn(), who, req.param("id"));
        if (!ticket) throw not_found("ticket_not_found", "Заявка не найдена.");
        return ok(*ticket);
    });

    r.add("PATCH", "/tickets/{id}", [&ctx](Request& req) {
        // No right is named because the one needed depends on the stored status and the fields in
        // the body, which is what lifecycle::authorize_update examines.
        auto who = ticket_caller(ctx, req);
        return ok(tickets::update_ticket(ctx, who, req.param("id"), req.json_object()));
    });

    r.add("DELETE", "/tickets/{id}", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req, "tickets.delete");
        tickets::delete_ticket(ctx, who, req.param("id"));
        return no_content();
    });

    r.add("POST", "/tickets/{id}/quick-action", [&ctx](Request& req) {
        auto who = ticket_caller(ctx, req);
        tickets::quick_action(ctx, who, req.param("id"),
                              *Body(req.json_object()).choice(tickets::fields::quick_action));
        return ok(json::object{{"ok", true}});
    });

    if (r.test_control()) {
        // The switches are process-wide and outlive a router, so registering again under test
        // control starts from the defaults.
        g_sync_page_size = kDefaultSyncPage;
        g_lost_answers = 0;
        // {"size": n}: rows per sync page (the default again without a size).
        r.add_test_control("POST", "/tickets/sync-page-size", [](Request& req) {
            auto size = Body(req.json_object())
                            .integer(tickets::fields::sync_page_size)
                            .value_or(static_cast<std::int64_t>(kDefaultSyncPage));
            // The sync handler loads the size on each request, so the change applies from the next
            // page on, even midway through a client's paging.
            g_sync_page_size = static_cast<std::size_t>(size);
            return ok(json::object{{"size", size}});
        });
        // {"times": n}: the next n creations are committed, then their connection is dropped.
        r.add_test_control("POST", "/tickets/lose-answers", [](Request& req) {
            auto times = Body(req.json_object()).integer(tickets::fields::lost_answers).value_or(1);
            // The new number replaces what was left of an earlier call and is not added to it: 3
            // left and then {"times": 1} leaves 1.
            g_lost_answers = static_cast<int>(times);
            return ok(json::object{{"times", times}});
        });
    }
}

}  // namespace orvex
