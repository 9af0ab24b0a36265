// The demo company's inspection journal: the first house's inspections of two months ago (one
// with defects since remedied, one with defects still open, one voided as a duplicate) and a row
// transferred from the paper book.
#include "accounts/company_time.hpp"
#include "maintenance/inspections.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

// Writes rows for at most three lifts of the first house, all through insert_inspection, so short
// numbers and inspected dates are worked out the same way as for any other insert. Without a
// mechanic or a house it returns before anything is written.
void seed_inspection_demo(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    const auto zone = accounts::company_time_zone(c, demo.company_id);
    // The month is taken from the company's local date, so just after local midnight on the 1st it
    // already follows the new month. A local date in March 2025 gives 2025-01.
    const auto month = add_months(period_of(accounts::local_date(now, zone)), -2);
    auto mechanic = demo.users_by_role.find("mechanic");
    if (mechanic == demo.users_by_role.end()) return;
    auto user = c.query_one("SELECT full_name FROM users WHERE id = ?", {mechanic->second});
    const auto name = user ? user->text("full_name") : std::string();
    auto house =
        c.query_one("SELECT id FROM objects WHERE company_id = ? ORDER BY position, id LIMIT 1",
                    {demo.company_id});
    if (!house) return;
    int k = 0;
    for (const auto& lift : c.query("SELECT id FROM lifts WHERE company_id = ? AND object_id = ? "
                                    "ORDER BY position",
                                    {demo.company_id, house->text("id")})) {
        // k runs over 0, 1 and 2, so the days are the 10th, 11th and 12th. Appending the digit to
        // "-1" works only while k stays below 10.
        const auto day = month + "-1" + std::to_string(k);
        // Ten hours after the start of the local day, in milliseconds. If the day's start can't be
        // found, the count begins at the current time instead.
        const auto at = accounts::local_day_start(day, zone).value_or(now) + 10 * 3600 * 1000;
        json::object row{{"liftId", lift.text("id")},
                         {"plannedDate", day},
                         {"period", month},
                         {"status", "done"},
                         {"inspectedAt", iso8601(at)},
                         {"result", "Замечаний нет"},
                         {"inspectorId", std::to_string(mechanic->second)},
                         {"inspectorName", name},
                         {"signedById", std::to_string(mechanic->second)},
                         {"signedByName", name},
                         {"signedAt", iso8601(at)}};
        // The first lift has a defect with a remedy note, the second a defect without one, and the
        // third keeps the plain result.
        if (k == 0) {
            row["result"] = "Скрип дверей кабины на 3 этаже";
            row["hasDefects"] = true;
            row["remedyNote"] = "Отрегулированы створки, смазаны ролики";
        } else if (k == 1) {
            row["result"] = "Не горит кнопка вызова на 1 этаже";
            row["hasDefects"] = true;
        }
        insert_inspection(c, now, demo.company_id, row);
        if (k == 0) {
            // The done row is reused, so the duplicate keeps its lift, day and text. It carries no
            // id and therefore gets its own id and number. voidedFrom is not set:
            // insert_inspection derives "done" from inspectedAt, and that is what lets the printed
            // journal show the row.
            row["status"] = "void";
            row["voidedAt"] = iso8601(at + 3600 * 1000);
            row["voidedByName"] = name;
            row["voidReason"] = "Дубль записи";
            insert_inspection(c, now, demo.company_id, row);
            // A row of the paper book, transferred.
            const auto old = add_months(month, -1) + "-12";
            // No period is given, so it is derived from the planned date. Without signedById the
            // printed journal has no signature to look up for this row. The LL suffix matters: 30
            // days are 2,592,000,000 ms, more than a 32-bit int holds.
            insert_inspection(c, now, demo.company_id,
                              json::object{{"liftId", lift.text("id")},
                                           {"plannedDate", old},
                                           {"status", "done"},
                                           {"inspectedAt", iso8601(at - 30LL * 86400 * 1000)},
                                           {"result", "Замечаний нет"},
                                           {"inspectorName", name},
                                           {"signedByName", name},
                                           {"transcribedAt", iso8601(now)},
                                           {"paperNumber", "14"}});
        }
        if (++k == 3) break;
    }
}

}  // namespace orvex::maintenance
