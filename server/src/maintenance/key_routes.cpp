// HTTP face of the key journal: "/keys" with its issue, change, return, voiding and the printed
// journal; the open issue of each key set for the register; the test surface's return norm.
// Rights: keys.view, keys.issue, keys.void, keys.export; object scope on every route.
#include "accounts/caller.hpp"
#include "accounts/heavy.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "maintenance/key_fields.hpp"
#include "maintenance/keys.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Has no condition on state, so returned and voided issues count as well. COUNT without GROUP BY
// yields one row even when nothing matches, which is why the reference counter below can
// dereference the result directly.
constexpr const char* kIssuesOfObject =
    "SELECT COUNT(*) AS n FROM key_issues WHERE company_id = ? AND object_id = ?";

// A missing or empty parameter gives `fallback`, which is not checked against the range. With
// limits 1 and 500, "50" gives 50, "50x" fails as not an integer and "501" fails as out of range.
std::int64_t query_count(const Request& req, const char* name, std::int64_t fallback,
                         std::int64_t min, std::int64_t max) {
    auto v = req.query(name);
    if (!v || v->empty()) return fallback;
    std::int64_t n = 0;
    try {
        std::size_t used = 0;
        n = std::stoll(*v, &used);
        // stoll stops at the first character it cannot read, so "50x" would pass as 50 without
        // this length check. The throw lands in the handler below, as do stoll's own errors for
        // text without digits or a number too large.
        if (used != v->size()) throw std::invalid_argument(name);
    } catch (const std::exception&) {
        throw invalid_field(name, "Укажите целое число.");
    }
    // Stands outside the try block, so the range error keeps its own message and is not turned
    // into the "integer" one.
    if (n < min || n > max) throw invalid_field(name, "Недопустимое значение.");
    return n;
}

// An absent or empty parameter means no bound on that side; text that is not an ISO date is
// refused, not ignored.
std::optional<std::string> query_date(const Request& req, const char* name) {
    auto v = req.query(name);
    if (!v || v->empty()) return std::nullopt;
    if (!is_iso_date(*v)) throw invalid_field(name, "Укажите дату в виде ГГГГ-ММ-ДД.");
    return *v;
}

}  // namespace

void register_key_routes(Router& r, Context& ctx) {
    ctx.add_demo_seeder("keys", seed_key_demo);
    // The lambda keeps a reference to `ctx`, so the context must outlive the registered lookup.
    // The clock is read on each call, so `overdue` is judged at the moment of the question.
    objects::set_key_issue_lookup(
        [&ctx](db::Connection& c, const std::string& company_id, const std::string& key_set_id) {
            return open_key_issue(c, ctx.clock.now_ms(), company_id, key_set_id);
        });
    ctx.references.add("object", "keys",
                       [](db::Connection& c, const std::string& company, const std::string& id) {
                           return c.query_one(kIssuesOfObject, {company, id})->integer("n");
                       });

    r.add("GET", "/keys", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, "keys.view");
        KeyIssueFilter f;
        if (auto id = req.query("objectId"); id && !id->empty()) f.object_id = *id;
        f.from = query_date(req, "from");
        f.to = query_date(req, "to");
        // ISO dates sort as text in calendar order, so a string comparison is enough. Equal days
        // pass and select a single day, as both ends are inclusive.
        if (f.from && f.to && *f.from > *f.to)
            throw invalid_field("from", "Укажите период: начало не позже конца.");
        // Just the exact value "1" switches a flag on; "true" or an empty value leaves it off.
        f.outstanding = req.query("outstanding").value_or("") == "1";
        f.include_voided = req.query("includeVoided").value_or("") == "1";
        f.limit = query_count(req, "limit", 200, 1, kMaxKeyPage);
        f.offset = query_count(req, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
        return ok(list_key_issues(ctx, who, f));
    });
    r.add("POST", "/keys", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, "keys.issue");
        return created(create_key_issue(ctx, who, req.json_object()));
    });
    r.add("PATCH", "/keys/{id}", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, "keys.issue");
        return ok(update_key_issue(ctx, who, req.param("id"), req.json_object()));
    });
    r.add("POST", "/keys/{id}/return", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, "keys.issue");
        return ok(return_key_issue(ctx, who, req.param("id")));
    });
    r.add("POST", "/keys/void", [&ctx](Request& req) {
        auto who = accounts::caller_of(ctx, req, "keys.void");
        return ok(void_key_issues(ctx, who, req.json_object()));
    });
    // The printed key journal; a preview (?preview=1) notes nothing.
    accounts::add_heavy(r, ctx, "POST", "/keys/export", [&ctx](Request& req) {
        // No right is named here because either of two can open this route; the check follows once
        // `preview` is known.
        auto who = accounts::caller_of(ctx, req);
        const bool preview = req.query("preview").value_or("") == "1";
        // keys.export covers both the export and the preview. journals.preview alone is enough
        // with ?preview=1, and the same caller without that parameter gets 403.
        if (!who.can("keys.export") && !(preview && who.can("journals.preview"))) throw forbidden();
        auto bytes = export_key_journal(ctx, who, req.json_object(), preview);
        return bytes_response(200, "application/pdf", std::move(bytes));
    });

    // {"company", "returnNormHours"}: the company's return norm (0: none).
    r.add_test_control("POST", "/keys/settings", [&ctx](Request& req) {
        const Body body(req.json_object());
        auto company = body.required_text(key_fields::company);
        auto hours = body.required_integer(key_fields::norm);
        // The norm is written for the company named in the body, and the answer repeats the number
        // received after the commit.
        db::Transaction tx(ctx.conn());
        set_return_norm_hours(ctx.conn(), company, hours);
        tx.commit();
        return ok(json::object{{"returnNormHours", hours}});
    });
}

}  // namespace orvex::maintenance
