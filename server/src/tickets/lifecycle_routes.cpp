// HTTP face of the documents made from tickets: the fault journals (count and PDF) and the
// management company's report with its revisions.
#include "accounts/auth.hpp"
#include "accounts/company_time.hpp"
#include "accounts/heavy.hpp"
#include "http/body.hpp"
#include "tickets/fields.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "tickets/lifecycle.hpp"

#include <cctype>

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// "YYYY-MM-DD" → the start of that day in the company's time zone, in ms.
std::optional<std::int64_t> day_start(const std::string& field, const std::string& text,
                                      const std::string& zone) {
    // An absent date reaches this as an empty string and leaves that end of the range open. Text
    // that is present must pass two checks, the ISO form and a day start that local_day_start can
    // work out in the zone; failing either refuses the request under the given field name.
    if (text.empty()) return std::nullopt;
    auto ms = is_iso_date(text) ? accounts::local_day_start(text, zone) : std::nullopt;
    if (!ms) throw invalid_field(field, "Укажите дату в виде ГГГГ-ММ-ДД.");
    return ms;
}

// Shared by the count and the PDF export, so both read kind, dates and ids by the same rules.
// ticket_ids and closed_only keep their defaults here, and each caller sets the one it needs on
// the result.
tickets::lifecycle::JournalQuery journal_query(const std::string& kind, const std::string& from,
                                               const std::string& to,
                                               std::optional<std::string> object_id,
                                               std::optional<std::string> lift_id,
                                               const std::string& zone) {
    // Both callers turn a missing kind into an empty string, so a missing kind is refused here
    // just like an unknown one.
    if (kind != "lift" && kind != "comm")
        throw invalid_field("kind", std::string(tickets::fields::journal_kind.message));
    tickets::lifecycle::JournalQuery q;
    q.kind = kind;
    q.from = day_start("from", from, zone);
    // The bound is the start of the given day plus 86,400,000 ms. For 2024-03-10 in a zone at
    // UTC+3 the day starts at 21:00 UTC on the 9th, so the bound falls at 21:00 UTC on the 10th.
    if (auto end = day_start("to", to, zone))
        q.to = *end + std::int64_t{24} * 3600 * 1000;  // the whole last day
    // An empty id, as in "objectId=", counts as no filter; passed on as it is, it would be a
    // filter on an empty id.
    if (object_id && !object_id->empty()) q.object_id = object_id;
    if (lift_id && !lift_id->empty()) q.lift_id = lift_id;
    return q;
}

// The common gate of the four report routes: the module and the export right are both needed.
// Preview and issue ask for "reports.create" on top of it.
void require_uk_reports(const accounts::Caller& p) {
    p.require_module("reports");
    p.require("reports.export");
}

}  // namespace

void register_tickets_lifecycle_routes(Router& r, Context& ctx);

// The handlers keep a reference to ctx, not a copy, so ctx must outlive the router they are added
// to.
void register_tickets_lifecycle_routes(Router& r, Context& ctx) {
    r.add("GET", "/tickets/journal/count", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        // Either right is enough to see the number, while the PDF below insists on
        // "tickets.export".
        if (!a.can("tickets.export") && !a.can("journals.preview")) throw forbidden();
        auto q =
            journal_query(req.query("kind").value_or(""), req.query("from").value_or(""),
                          req.query("to").value_or(""), req.query("objectId"), req.query("liftId"),
                          accounts::company_time_zone(ctx.conn(), a.company_id));
        q.closed_only = true;  // the journal screen lists only closed tickets
        return ok(json::object{{"total", tickets::lifecycle::journal_count(ctx.conn(), a, q)}});
    });

    accounts::add_heavy(r, ctx, "POST", "/tickets/export", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        a.require("tickets.export");
        namespace fields = tickets::fields;
        const Body body(req.json_object());
        auto q = journal_query(body.choice(fields::journal_kind).value_or(""),
                               body.date(fields::journal_from).value_or(""),
                               body.date(fields::journal_to).value_or(""),
                               body.text(fields::journal_object), body.text(fields::journal_lift),
                               accounts::company_time_zone(ctx.conn(), a.company_id));
        // Without a list the query carries no ticket ids. closed_only stays false here, unlike in
        // the count above, so the two queries can differ for the same filters.
        q.ticket_ids = body.ids(fields::journal_tickets).value_or(std::vector<std::string>{});
        auto bytes = tickets::lifecycle::journal_pdf(
            ctx.conn(), a, q, body.text(fields::journal_number).value_or(""), a.company_name);
        return bytes_response(200, "application/pdf", std::move(bytes));
    });

    r.add("GET", "/tickets/{id}/uk-reports", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        require_uk_reports(a);
        return ok(tickets::lifecycle::uk_revisions(ctx.conn(), a, req.param("id")));
    });

    accounts::add_heavy(r, ctx, "POST", "/tickets/{id}/uk-reports/preview", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        require_uk_reports(a);
        // Checked after the common gate, so a caller who may only export can list revisions and
        // fetch their PDF but is stopped here.
        a.require("reports.create");
        return ok(tickets::lifecycle::uk_preview(ctx, a, req.param("id"), req.json_object(),
                                                 a.company_name));
    });

    accounts::add_heavy(
        r, ctx, "GET", "/tickets/{id}/uk-reports/{revisionId}/pdf", [&ctx](Request& req) {
            auto a = accounts::caller_of(ctx, req);
            require_uk_reports(a);
            return bytes_response(200, "application/pdf",
                                  tickets::lifecycle::uk_pdf(ctx.conn(), a, req.param("id"),
                                                             req.param("revisionId")));
        });

    r.add("POST", "/tickets/{id}/uk-reports/{revisionId}/issue", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        require_uk_reports(a);
        a.require("reports.create");
        return ok(tickets::lifecycle::uk_issue(ctx, a, req.param("id"), req.param("revisionId")));
    });
}

}  // namespace orvex
