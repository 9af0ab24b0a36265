// The loopback-only test surface (/__test/...), present only with --test-control.
#include "app/test_control.hpp"

#include <algorithm>
#include <mutex>

#include "http/body.hpp"
#include "app/fields.hpp"
#include "http/response.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// One injected fault. Faults are tried in the order they were added and the first match wins, so a
// later one for the same path has no effect until the earlier one is used up or cleared.
struct Fault {
    std::string method;  // empty: any
    std::string path;    // full path; a trailing "*" matches a prefix
    int status = 0;      // 0: no answer of its own, only the delay
    json::value body;
    std::int64_t delay_ms = 0;
    std::int64_t times = -1;  // -1: until cleared
};

// Guards both g_faults and g_static_body, which handlers may touch from several io threads at
// once.
std::mutex g_faults_mutex;
std::vector<Fault> g_faults;
std::string g_static_body = "{}";

// An empty method matches every method; otherwise the comparison is exact and case-sensitive. With
// a trailing "*" only the text before it is compared: "/a/b*" matches "/a/b" and "/a/bc" but not
// "/a/c".
bool fault_matches(const Fault& f, const Request& req) {
    if (!f.method.empty() && f.method != bhttp::to_string(req.method())) return false;
    if (!f.path.empty() && f.path.back() == '*')
        return req.path.starts_with(std::string_view(f.path).substr(0, f.path.size() - 1));
    return req.path == f.path;
}

}  // namespace

// Finds the first fault that matches and turns it into a delay, an answer or both; with no match
// the result stays as constructed. The lock covers the whole scan because a match may also lower a
// counter or remove the fault.
Interception intercept_request(const Request& req) {
    Interception out;
    std::lock_guard lock(g_faults_mutex);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (!fault_matches(*it, req)) continue;
        out.delay = std::chrono::milliseconds(it->delay_ms);
        if (it->status > 0) {
            // A fault without a body, or with an explicit JSON null, answers {"error":
            // "injected"}.
            json::value body =
                it->body.is_null() ? json::value(json::object{{"error", "injected"}}) : it->body;
            out.answer = json_response(static_cast<unsigned>(it->status), body);
        }
        // With times 2 the first match leaves 1 and the second reaches 0 and removes the fault; 0
        // or a negative value is never counted down. Erasing invalidates the iterator, so the loop
        // must end right after it.
        if (it->times > 0 && --it->times == 0) g_faults.erase(it);
        break;
    }
    return out;
}

void register_test_control_routes(Router& r, Context& ctx) {
    if (!r.test_control()) return;
    {
        // The faults are globals of the process, so ones left by an earlier server in it would
        // otherwise apply to this one.
        std::lock_guard lock(g_faults_mutex);
        g_faults.clear();
    }
    r.set_interceptor(intercept_request);

    r.add_test_control("GET", "/clock", [&ctx](Request&) {
        return ok(
            json::object{{"now", iso8601(ctx.clock.now_ms())}, {"now_ms", ctx.clock.now_ms()}});
    });
    // {"now": ISO time or ms} pins the clock; {"advance_ms": n} moves it; {"reset": true}.
    r.add_test_control("POST", "/clock", [&ctx](Request& req) {
        // The fields are applied in a fixed order, reset, now, advance_ms, and may be combined:
        // {"now": 1000, "advance_ms": 500} leaves the clock at about 1500 ms.
        const http::Body b(req.json_object());
        if (b.boolean(app_fields::reset).value_or(false)) ctx.clock.reset();
        // Looked up in the raw JSON because the value may be either a string or a number, and each
        // is parsed in its own way.
        if (auto it = b.json().find("now"); it != b.json().end()) {
            std::optional<std::int64_t> ms;
            if (it->value().is_string())
                ms = parse_iso8601(std::string(it->value().as_string()));
            else
                ms = b.integer(app_fields::now);
            if (!ms) throw invalid_field("now", "ISO time or milliseconds");
            ctx.clock.set(std::chrono::system_clock::time_point(std::chrono::milliseconds(*ms)));
        }
        if (auto adv = b.integer(app_fields::advance_ms)) ctx.clock.advance(std::chrono::milliseconds(*adv));
        return ok(
            json::object{{"now", iso8601(ctx.clock.now_ms())}, {"now_ms", ctx.clock.now_ms()}});
    });

    // {"method"?, "path", "status"?, "body"?, "delay_ms"?, "times"?}
    r.add_test_control("POST", "/inject", [](Request& req) {
        const http::Body b(req.json_object());
        Fault f;
        f.method = b.text(app_fields::method).value_or("");
        // fault_matches compares with the upper-case names of the standard methods, so "get" has
        // to be stored as "GET".
        std::transform(f.method.begin(), f.method.end(), f.method.begin(), ::toupper);
        f.path = b.required_text(app_fields::path);
        // Matching uses the full request path, so the prefix is added where it is missing: "x" and
        // "/x" both become kApiPrefix followed by "/x", while a path that already starts with the
        // prefix is kept.
        if (!f.path.starts_with("/"))
            f.path = std::string(kApiPrefix) + "/" + f.path;
        else if (!f.path.starts_with(kApiPrefix))
            f.path = std::string(kApiPrefix) + f.path;
        f.status = static_cast<int>(b.integer(app_fields::status).value_or(0));
        if (auto it = b.json().find("body"); it != b.json().end()) f.body = it->value();
        // Kept within 0 to 120000 ms, so a negative delay becomes 0 and then counts as no delay in
        // the check below.
        f.delay_ms = std::clamp<std::int64_t>(b.integer(app_fields::delay_ms).value_or(0), 0, 120000);
        f.times = b.integer(app_fields::times).value_or(-1);
        // A fault with neither would change nothing, yet would still hide later faults for the
        // same path.
        if (f.status == 0 && f.delay_ms == 0)
            throw invalid_field("status", "status or delay_ms needed");
        std::lock_guard lock(g_faults_mutex);
        g_faults.push_back(std::move(f));
        return ok(json::object{{"ok", true}, {"count", g_faults.size()}});
    });
    r.add_test_control("DELETE", "/inject", [](Request&) {
        std::lock_guard lock(g_faults_mutex);
        g_faults.clear();
        return no_content();
    });

    // Mail "sent" by the server, newest last; ?to= filters by address.
    r.add_test_control("GET", "/mail", [&ctx](Request& req) {
        auto to = req.query("to");
        auto rows = to ? ctx.conn().query(
                             "SELECT * FROM mail_outbox WHERE to_address = ? ORDER BY id", {*to})
                       : ctx.conn().query("SELECT * FROM mail_outbox ORDER BY id");
        json::array mail;
        for (const auto& row : rows) {
            auto o = row.to_json();
            o["to"] = o["to_address"];
            mail.push_back(std::move(o));
        }
        return ok(json::object{{"mail", std::move(mail)}});
    });
    r.add_test_control("DELETE", "/mail", [&ctx](Request&) {
        ctx.conn().execute("DELETE FROM mail_outbox");
        return no_content();
    });

    // Stored rows of one table; query parameters filter by column equality. Table and column
    // names are checked against the schema itself before they go into the statement.
    r.add_test_control("GET", "/rows/{table}", [&ctx](Request& req) {
        auto& c = ctx.conn();
        const auto& table = req.param("table");
        // Names cannot be bound as parameters, so the table must exist before its name is put into
        // the SQL text.
        if (!db::table_exists(c, table)) throw not_found("no_such_table");
        const auto columns = db::column_names(c, table);
        std::string sql = "SELECT * FROM \"" + table + "\"";
        std::vector<db::Value> params;
        std::string sep = " WHERE ";
        // Each filter adds a quoted column name and a placeholder, while the value is bound:
        // ?a=1&b=2 gives WHERE "a" = ? AND "b" = ?. An unknown column is refused before its name
        // reaches the statement.
        for (const auto& [k, v] : req.query_items) {
            if (k == "limit") continue;
            if (std::find(columns.begin(), columns.end(), k) == columns.end())
                throw invalid_field(k, "no such column");
            sql += sep + "\"" + k + "\" = ?";
            sep = " AND ";
            params.emplace_back(v);
        }
        // No order is requested, so when more than 1000 rows match, the database decides which
        // ones come back.
        sql += " LIMIT 1000";
        json::array rows;
        for (const auto& row : c.query(sql, params)) rows.push_back(row.to_json());
        return ok(json::object{{"rows", std::move(rows)}});
    });

    // A fixed answer through the same pipeline, as the baseline of the server benchmark.
    r.add_test_control(
        "PUT", "/static",
        [](Request& req) {
            std::lock_guard lock(g_faults_mutex);
            // The body is stored as sent, without parsing; until the first PUT the GET route
            // answers "{}".
            g_static_body = req.body();
            return no_content();
        },
        {std::size_t{64} << 20});  // the baselines of large answers (the maintenance plan's)
    r.add_test_control("GET", "/static", [](Request&) {
        std::string body;
        {
            // Copied under the lock so that a concurrent PUT cannot change the string while it is
            // read; the response is then built without holding the lock.
            std::lock_guard lock(g_faults_mutex);
            body = g_static_body;
        }
        return bytes_response(200, "application/json; charset=utf-8", std::move(body));
    });
}

}  // namespace orvex
