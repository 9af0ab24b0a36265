// HTTP face of the journals hub: GET "/journals/summary", the rows of each journal the caller may
// read over the last year (per week and per month), the maintenance plan against what was done,
// and, for planners, how far the plan is set up. Scope: the company and the caller's objects.
#include <array>
#include <cstdio>

#include "accounts/caller.hpp"
#include "accounts/company_time.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "accounts/heavy.hpp"
#include "maintenance/area.hpp"
#include "maintenance/inspections.hpp"
#include "maintenance/journal.hpp"
#include "maintenance/keys.hpp"
#include "objects/register.hpp"
#include "tickets/lifecycle.hpp"

namespace orvex {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Serves the journals hub: the PDF export, the list of months that can be printed and the yearly
// summary. For the summary, one Window fixes the current time, the company time zone and the
// twelve months; each journal's rows are then bucketed through it into a Tally, which becomes
// JSON. Rights decide which journals appear, and an optional house narrows the queries after its
// scope check. The months route takes the same house filter but looks at printable rows without
// the one-year limit.
constexpr std::int64_t kDay = std::int64_t{24} * 3600 * 1000;
constexpr int kWeeks = 52;
constexpr int kMonths = 12;

// The twelve periods "YYYY-MM" ending with the month of `today`.
std::vector<std::string> last_months(const std::string& today) {
    // Fills the result from the back so it reads oldest first. For "2025-03-07" index 11 is
    // "2025-03" and index 9 "2025-01"; the month then wraps to 12 of 2024, and index 0 is
    // "2024-04".
    int year = std::stoi(today.substr(0, 4));
    int month = std::stoi(today.substr(5, 2));
    std::vector<std::string> out(kMonths);
    for (int i = kMonths - 1; i >= 0; --i) {
        // Seven characters of "YYYY-MM" plus the terminating zero.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
        out[i] = buf;
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return out;
}

// Counters of one journal, oldest bucket first. `weeks`, `months` and `total` count records made;
// `plan` and `done` are filled only by the maintenance and inspection tallies and stay zero for
// tickets and keys.
struct Tally {
    std::vector<std::int64_t> weeks = std::vector<std::int64_t>(kWeeks, 0);
    std::vector<std::int64_t> months = std::vector<std::int64_t>(kMonths, 0);
    std::vector<std::int64_t> plan = std::vector<std::int64_t>(kMonths, 0);
    std::vector<std::int64_t> done = std::vector<std::int64_t>(kMonths, 0);
    std::int64_t total = 0;
    std::optional<std::int64_t> last;
};

// The time frame shared by the tallies of one request. `periods` must hold all twelve months
// before month_of() or count() is called, since month_of() indexes it without a size check.
struct Window {
    std::int64_t now = 0;
    std::string zone;
    std::vector<std::string> periods;
    std::int64_t start = 0;  // the first day of the oldest month

    // Gives the index into `periods`, or -1 for a month outside the window, past or future;
    // callers test it before indexing. The month is the company's local one: 22:30 UTC on 28
    // February falls in March for a zone three hours ahead.
    int month_of(std::int64_t ms) const {
        auto period = accounts::local_date(ms, zone).substr(0, 7);
        for (int i = 0; i < kMonths; ++i)
            if (periods[i] == period) return i;
        return -1;
    }
    // Weeks are rolling seven-day spans back from `now`, not calendar weeks: a record ten days old
    // has age 1 and lands in index 50. Months are calendar months, so a record can fit one series
    // and not the other. `total` follows the months, while `last` takes the newest record even if
    // it fits neither.
    void count(Tally& t, std::int64_t at) const {
        // Future times are dropped first; otherwise they would give a wrong age and could become
        // the latest record.
        if (at > now) return;
        auto age = (now - at) / (7 * kDay);
        if (age < kWeeks) t.weeks[kWeeks - 1 - age] += 1;
        if (auto m = month_of(at); m >= 0) {
            t.months[m] += 1;
            t.total += 1;
        }
        if (!t.last || at > *t.last) t.last = at;
    }
};

json::object tally_json(const std::string& kind, const Tally& t) {
    auto arr = [](const std::vector<std::int64_t>& v) { return json::array(v.begin(), v.end()); };
    // lastRecordAt is null when nothing was counted.
    return json::object{{"kind", kind},
                        {"lastRecordAt", t.last ? json::value(iso8601(*t.last)) : json::value()},
                        {"weeks", arr(t.weeks)},
                        {"months", arr(t.months)},
                        {"plan", arr(t.plan)},
                        {"done", arr(t.done)},
                        {"total", t.total}};
}

// Counts closed tickets of one kind. The query starts at w.start, which reaches back far enough
// for both the week and the month series.
Tally ticket_tally(db::Connection& c, const accounts::Caller& a, const Window& w,
                   const std::string& kind, const std::optional<std::string>& object_id) {
    tickets::lifecycle::JournalQuery q;
    q.kind = kind;
    q.from = w.start;
    q.object_id = object_id;
    q.closed_only = true;
    Tally t;
    for (auto at : tickets::lifecycle::journal_times(c, a, q)) w.count(t, at);
    return t;
}

// Takes rows that are neither deleted nor voided. Each one counts as planned in the month of its
// date, and a completed one also as done, so done never exceeds plan in a month. Only completed
// rows enter the weekly and monthly record counts.
Tally maintenance_tally(db::Connection& c, const accounts::Caller& a, const Window& w,
                        const std::optional<std::string>& object_id) {
    std::string sql =
        "SELECT r.date AS date, r.status AS status, l.object_id AS object_id "
        "FROM maintenance_records r LEFT JOIN lifts l ON l.id = r.lift_id AND l.company_id = "
        "r.company_id WHERE r.company_id = ? AND r.deleted_at IS NULL AND r.voided_at IS NULL "
        "AND r.status <> 'voided' AND r.date >= ?";
    std::vector<db::Value> params{a.company_id, w.periods.front() + "-01"};
    if (object_id) {
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    Tally t;
    for (const auto& r : c.query(sql, params)) {
        auto object = r.opt_text("object_id").value_or("");
        if (!a.sees_object(object)) continue;
        // The stored date has no time, so the start of that local day stands for it; a date that
        // cannot be converted is left out of all counts.
        auto day = accounts::local_day_start(r.text("date"), w.zone);
        if (!day) continue;
        const bool completed = r.text("status") == "completed";
        // The query has no upper bound: rows dated later this month still count in its plan, while
        // those of later months get -1 and are ignored.
        if (auto m = w.month_of(*day); m >= 0) {
            t.plan[m] += 1;
            if (completed) t.done[m] += 1;
        }
        if (completed) w.count(t, *day);
    }
    return t;
}

// Done inspections count as rows; plan and done per month by the inspections' plan month.
Tally inspection_tally(db::Connection& c, const accounts::Caller& a, const Window& w,
                       const std::optional<std::string>& object_id) {
    std::string sql =
        "SELECT i.period AS period, i.status AS status, i.inspected_at AS inspected_at, "
        "l.object_id AS object_id FROM inspections i LEFT JOIN lifts l ON l.id = i.lift_id AND "
        "l.company_id = i.company_id WHERE i.company_id = ? AND i.status <> 'void' AND "
        "i.period >= ?";
    std::vector<db::Value> params{a.company_id, w.periods.front()};
    if (object_id) {
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    Tally t;
    for (const auto& r : c.query(sql, params)) {
        if (!a.sees_object(r.opt_text("object_id").value_or(""))) continue;
        const bool done = r.text("status") == "done";
        // Plan and done go by the inspection's period, the record counts by the moment it was
        // carried out. An inspection for 2025-02 done on 3 March adds to `done` of February but to
        // `months` of March.
        for (int m = 0; m < kMonths; ++m)
            if (w.periods[m] == r.text("period")) {
                t.plan[m] += 1;
                if (done) t.done[m] += 1;
            }
        // A done row without an inspection time counts towards the plan but cannot be placed in a
        // week or month.
        if (done && !r.is_null("inspected_at")) w.count(t, r.integer("inspected_at"));
    }
    return t;
}

// The periods "YYYY-MM" in which the maintenance journal has printable rows: completed ones and
// voided ones (printed struck through); deleted rows never print.
std::vector<std::string> maintenance_months(db::Connection& c, const accounts::Caller& a,
                                            const std::optional<std::string>& object_id) {
    std::string sql =
        "SELECT DISTINCT SUBSTR(r.date, 1, 7) AS period, l.object_id AS object_id "
        "FROM maintenance_records r LEFT JOIN lifts l ON l.id = r.lift_id AND l.company_id = "
        "r.company_id WHERE r.company_id = ? AND r.deleted_at IS NULL AND (r.status = "
        "'completed' OR r.status = 'voided' OR r.voided_at IS NOT NULL)";
    std::vector<db::Value> params{a.company_id};
    if (object_id) {
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    std::set<std::string> periods;
    for (const auto& row : c.query(sql, params))
        if (a.sees_object(row.opt_text("object_id").value_or(""))) periods.insert(row.text("period"));
    return {periods.begin(), periods.end()};
}

// The periods of a fault journal: the company-local months of its closed tickets.
std::vector<std::string> ticket_months(db::Connection& c, const accounts::Caller& a,
                                       const std::string& kind, const std::string& zone,
                                       const std::optional<std::string>& object_id) {
    // No start is set here, unlike in ticket_tally(), because a journal older than a year can
    // still be printed.
    tickets::lifecycle::JournalQuery q;
    q.kind = kind;
    q.object_id = object_id;
    q.closed_only = true;
    std::set<std::string> periods;
    for (auto at : tickets::lifecycle::journal_times(c, a, q))
        periods.insert(accounts::local_date(at, zone).substr(0, 7));
    return {periods.begin(), periods.end()};
}

}  // namespace

void register_journal_routes(Router& r, Context& ctx);

void register_journal_routes(Router& r, Context& ctx) {
    // The printed maintenance journal; a preview (?preview=1) notes nothing.
    accounts::add_heavy(r, ctx, "POST", "/maintenance/export", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        a.require_module("maintenance");
        const bool preview = req.query("preview").value_or("") == "1";
        // The export right covers both modes. `journals.preview` alone is enough only with
        // preview=1, so it cannot lead to rows being stamped as exported.
        if (!a.can("maintenance.export") && !(preview && a.can("journals.preview")))
            throw forbidden();
        auto bytes = maintenance::export_journal(ctx, a, req.json_object(), preview);
        return bytes_response(200, "application/pdf", std::move(bytes));
    });

    // The months of one journal that have printable rows, oldest first. A kind this server does
    // not keep answers 404, which the client takes as "cannot tell". The kind's export right or
    // `journals.preview` reads it.
    r.add("GET", "/journals/months", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        const auto journal = req.query("journal").value_or("");
        // Picks the right for the kind and validates the name at once: null marks an unknown kind
        // and must be rejected before `right` is passed to can().
        const char* right = journal == "maintenance"   ? "maintenance.export"
                            : journal == "inspections" ? "inspection.export"
                            : journal == "keys"        ? "keys.export"
                            : journal == "tickets_lift" || journal == "tickets_comm"
                                ? "tickets.export"
                                : nullptr;
        if (!right) throw not_found("unknown journal", "Журнал не найден");
        // Keys and tickets can be read without the maintenance module; only these two journals
        // depend on it.
        const bool maintenance_kind = journal == "maintenance" || journal == "inspections";
        if (maintenance_kind) a.require_module("maintenance");
        if (!a.can(right) && !a.can("journals.preview")) throw forbidden();
        auto& c = ctx.conn();
        std::optional<std::string> object_id;
        if (auto id = req.query("objectId"); id && !id->empty()) {
            objects::require_object(c, a, *id);  // 404 foreign, 403 out of scope
            object_id = *id;
        }
        std::vector<std::string> months;
        if (journal == "maintenance")
            months = maintenance_months(c, a, object_id);
        else if (journal == "inspections")
            months = maintenance::inspection_months(c, a, object_id);
        else if (journal == "keys") {
            const auto zone = accounts::company_time_zone(c, a.company_id);
            std::set<std::string> periods;
            // A start of 0 asks for the whole key journal, where the summary passes w.start.
            for (auto at : maintenance::key_journal_times(c, a, 0, object_id))
                periods.insert(accounts::local_date(at, zone).substr(0, 7));
            months.assign(periods.begin(), periods.end());
        }
        else
            months = ticket_months(c, a, journal == "tickets_lift" ? "lift" : "comm",
                                   accounts::company_time_zone(c, a.company_id), object_id);
        return ok(json::object{{"months", json::array(months.begin(), months.end())}});
    });

    r.add("GET", "/journals/summary", [&ctx](Request& req) {
        auto a = accounts::caller_of(ctx, req);
        auto& c = ctx.conn();
        std::optional<std::string> object_id;
        if (auto id = req.query("objectId"); id && !id->empty()) {
            objects::require_object(c, a, *id);  // 404 foreign, 403 out of scope
            object_id = *id;
        }
        // Filled in dependency order: the local date needs the time and the zone, the periods need
        // the date, and the start needs the oldest period.
        Window w;
        w.now = ctx.clock.now_ms();
        w.zone = accounts::company_time_zone(c, a.company_id);
        w.periods = last_months(accounts::local_date(w.now, w.zone));
        w.start = accounts::local_day_start(w.periods.front() + "-01", w.zone).value_or(0);
        // Takes the earlier of the two starts, because either can be. On 7 March 2025 the 52 weeks
        // reach back to 8 March 2024, before the month start of 1 April 2024; late on 31 March
        // 2025 that month start is the earlier one.
        w.start = std::min(w.start, w.now - kWeeks * 7 * kDay);

        const bool preview = a.can("journals.preview");
        // A journal the caller may not read is left out of the array rather than sent with zeros.
        // `journals.preview` opens them all, but the first two still need the maintenance module.
        json::array journals;
        const bool maintenance = a.has_module("maintenance");
        if (maintenance && (a.can("maintenance.view") || preview))
            journals.push_back(tally_json("maintenance", maintenance_tally(c, a, w, object_id)));
        if (maintenance && (a.can("inspection.view") || preview))
            journals.push_back(tally_json("inspections", inspection_tally(c, a, w, object_id)));
        if (a.can("tickets.list") || preview) {
            journals.push_back(
                tally_json("tickets_lift", ticket_tally(c, a, w, "lift", object_id)));
            journals.push_back(
                tally_json("tickets_comm", ticket_tally(c, a, w, "comm", object_id)));
        }
        if (a.can("keys.view") || preview) {
            Tally keys;
            for (auto at : maintenance::key_journal_times(c, a, w.start, object_id)) w.count(keys, at);
            journals.push_back(tally_json("keys", keys));
        }

        // Stays null for callers who do not plan maintenance, and the fleet is then not loaded at
        // all.
        json::value setup;
        if (maintenance && a.can("maintenance.plan")) {
            // The maintenance area's functions take its own caller type, so the caller is resolved
            // a second time.
            auto who = maintenance::caller_of(ctx, req);
            maintenance::FleetFilter filter;
            filter.object_id = object_id;
            auto fleet = maintenance::load_fleet(c, who, filter);
            std::int64_t without_cycle = 0;
            std::set<std::string> houses;
            const auto period = maintenance::period_of(maintenance::today_of(ctx, who));
            for (const auto& lift : fleet) {
                const auto* v = maintenance::version_in_force(lift.versions, period);
                // A lift lacks a cycle when no version is in force for the current month or when
                // that version has no anchor.
                if (!v || !v->anchor) ++without_cycle;
                // The set counts each house once, however many of its lifts have no mechanic:
                // three such lifts in one house give 1.
                if (lift.mechanic_id.empty()) houses.insert(lift.object_id);
            }
            setup =
                json::object{{"configured", maintenance::load_settings(c, a.company_id).configured},
                             {"liftsWithoutCycle", without_cycle},
                             {"housesWithoutMechanic", static_cast<std::int64_t>(houses.size())}};
        }
        return ok(json::object{{"journals", std::move(journals)}, {"setup", std::move(setup)}});
    });
}

}  // namespace orvex
