// HTTP face of the inspection records: the list (filters, ids, paging), completion, unscheduled
// inspections, voiding, the remedy note and the test surface's rows in any state. Each handler
// checks the caller and hands over to the operation.
#include "http/body.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "maintenance/inspections.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Makes an absent parameter and an empty one look the same, so the callers below test for
// emptiness only.
std::string query_text(const Request& req, const char* name) {
    auto v = req.query(name);
    return v ? *v : std::string();
}

// Blank items are dropped, so "a,,c" gives a and c, and an empty text gives an empty list.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With no further comma, end becomes the text's size and start moves one past it, which ends
    // the loop. The <= comparison still lets a trailing empty item through, and that item is then
    // dropped.
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        auto item = trim_text(std::string_view(text).substr(start, end - start));
        if (!item.empty()) out.push_back(item);
        start = end + 1;
    }
    return out;
}

// An empty text means the parameter was not given. Only digits are accepted, so a sign, a space or
// a decimal point is a bad request.
std::optional<std::int64_t> whole_number(const std::string& text, std::int64_t min,
                                         std::int64_t max, const char* name) {
    if (text.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char ch : text) {
        // Testing n before the multiplication keeps it from growing past max * 10 + 9, so a long
        // run of digits can't overflow with the limits used here. With max 1000, "99999" is
        // refused at its fifth digit, while "1001" passes the loop and is caught by the range
        // check after it.
        if (ch < '0' || ch > '9' || n > max)
            throw bad_request(std::string("invalid ") + name, "Проверьте введенные данные");
        n = n * 10 + (ch - '0');
    }
    if (n < min || n > max)
        throw bad_request(std::string("invalid ") + name, "Проверьте введенные данные");
    return n;
}

}  // namespace

// Only parses and checks the form of the request. Whether the caller may see the named house,
// lifts or records is decided in the handler.
InspectionQuery inspection_query(const Request& req) {
    InspectionQuery q;
    for (const char* name : {"from", "to"}) {
        auto v = query_text(req, name);
        if (v.empty()) continue;
        if (!valid_date(v))
            throw bad_request(std::string("invalid ") + name + ": YYYY-MM-DD",
                              "Проверьте введенные данные");
        (std::string_view(name) == "from" ? q.from : q.to) = v;
    }
    q.by_period = query_text(req, "byPeriod") == "1";
    if (auto o = query_text(req, "objectId"); !o.empty()) q.object_id = o;
    q.lift_ids = split_list(query_text(req, "liftIds"));
    // liftId joins the liftIds list, so a request may use either or both.
    if (auto one = query_text(req, "liftId"); !one.empty()) q.lift_ids.push_back(one);
    q.ids = split_list(query_text(req, "ids"));
    // Checked before the handler looks up lifts and records one by one, which bounds the number of
    // lookups a request can cause.
    if (q.ids.size() > kMaxInspectionIds || q.lift_ids.size() > 1000)
        throw bad_request("too many records per request (at most 200)",
                          "Слишком много записей за один раз");
    q.include_voided = query_text(req, "includeVoided") == "1";
    // Without a limit the list is not paged, and list_inspections then ignores the offset as well.
    q.limit = whole_number(query_text(req, "limit"), 1, 1000, "limit");
    q.offset = whole_number(query_text(req, "offset"), 0, 100'000'000, "offset").value_or(0);
    return q;
}

// The handlers hold ctx by reference, so it must outlive the router.
void register_inspection_routes(Router& r, Context& ctx) {
    register_inspection_export(r, ctx);
    ctx.add_demo_seeder("inspections", seed_inspection_demo);
    r.add("GET", "/inspections", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "inspection.view");
        auto q = inspection_query(req);
        auto& c = ctx.conn();
        // The house and lifts named in the filter are checked first, so a refused one ends in an
        // error and not in a shorter list.
        if (q.object_id) objects::require_object(c, who, *q.object_id);
        for (const auto& lift : q.lift_ids) objects::require_lift(c, who, lift);
        // Asked for by id: another company's 404, outside the caller's objects 403.
        for (const auto& id : q.ids) inspection_by_id(c, who, id);
        return ok(json::object{{"records", list_inspections(c, who, q)}});
    });
    r.add("POST", "/inspections", [&ctx](Request& req) {
        auto who = caller_of(ctx, req);
        return created(create_inspection(ctx, who, req.json_object()));
    });
    r.add("POST", "/inspections/batch/complete", [&ctx](Request& req) {
        auto who = caller_of(ctx, req);
        return ok(complete_inspections(ctx, who, req.json_object()));
    });
    r.add("POST", "/inspections/void", [&ctx](Request& req) {
        auto who = caller_of(ctx, req);
        return ok(void_inspections(ctx, who, req.json_object()));
    });
    r.add("PATCH", "/inspections/{id}", [&ctx](Request& req) {
        auto who = caller_of(ctx, req, "inspection.view");
        return ok(update_inspection(ctx, who, req.param("id"), req.json_object()));
    });

    // ---- test surface
    // {"company", fields of an inspection in any state (planned, done, void, transcribed)}.
    r.add_test_control("POST", "/inspections", [&ctx](Request& req) {
        auto object = req.json_object();
        // The company comes from the body, as this route resolves no caller to take it from. It is
        // removed before the rest is passed on as the inspection's fields.
        auto company = Body(object).required_text(TextField{"company", 200, "Укажите компанию."});
        object.erase("company");
        // insert_inspection takes a number from the counter and writes the row as separate
        // statements; the transaction commits them together. The change is published after the
        // commit, so whoever reloads the list on it can find the row.
        db::Transaction tx(ctx.conn());
        auto record = insert_inspection(ctx.conn(), ctx.clock.now_ms(), company, object);
        tx.commit();
        inspections_changed(ctx, company);
        return ok(record);
    });
}

}  // namespace orvex::maintenance
