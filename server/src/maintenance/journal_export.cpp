// The printed maintenance journal (POST /maintenance/export).
#include "maintenance/journal.hpp"

#include <map>

#include "accounts/company_time.hpp"
#include "accounts/signature.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "maintenance/fields.hpp"
#include "objects/register.hpp"
#include "pdf/pdf.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Builds the maintenance journal in one pass: check the body, query the rows, group them by lift,
// render the PDF, then stamp the printed rows. Filters are appended to this base query as text
// with ? marks while their values go into a parallel vector, so both must grow in the same order.
// House scope is applied again row by row after the query, and only rows that pass it reach a page
// or the stamp. Dates, the period line and the closing sheet come from the helpers shared with
// other printed journals.
constexpr const char* kRowsSql =
    "SELECT r.id AS id, r.short_id AS short_id, r.lift_id AS lift_id, r.lift_name AS lift_name, "
    "r.work_type AS work_type, r.date AS date, r.status AS status, r.performer_name AS "
    "performer_name, r.performer_id AS performer_id, r.report AS report, r.description AS "
    "description, r.voided_at AS voided_at, "
    "r.void_reason AS void_reason, l.object_id AS object_id, o.title AS object_title "
    "FROM maintenance_records r "
    "LEFT JOIN lifts l ON l.id = r.lift_id AND l.company_id = r.company_id "
    "LEFT JOIN objects o ON o.id = l.object_id AND o.company_id = r.company_id "
    "WHERE r.company_id = ? AND r.deleted_at IS NULL";

}  // namespace

// Bad fields and foreign or out-of-scope ids throw before the query runs, and the only write comes
// after rendering, so a refused or failed export leaves exported_at as it was.
std::string export_journal(Context& ctx, const accounts::Caller& who, const json::object& body,
                           bool preview) {
    const http::Body in(body);
    in.choice(fields::export_format);
    const auto number = in.text(fields::export_number).value_or("");
    const auto object_id = in.text(fields::export_object);
    const auto lift_ids = in.ids(fields::export_lifts).value_or(std::vector<std::string>{});
    const auto from = in.date(fields::export_from);
    const auto to = in.date(fields::export_to);
    // Year-first dates compare correctly as plain strings. Equal ends pass and give a one-day
    // journal; a missing end leaves that side open.
    if (from && to && *from > *to)
        throw http::invalid_field("from", "Укажите период: начало не позже конца.");

    auto& c = ctx.conn();
    std::string sql = kRowsSql;
    std::vector<db::Value> params{who.company_id};
    if (object_id && !object_id->empty()) {
        objects::require_object(c, who, *object_id);  // 404 foreign, 403 out of scope
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    // An empty list means no lift filter, so no IN clause is added. Each id is checked on its own,
    // and one refused lift stops the whole export.
    if (!lift_ids.empty()) {
        std::string marks;
        for (const auto& id : lift_ids) {
            objects::require_lift(c, who, id);
            // Three ids give "?, ?, ?", with their values pushed in the same loop so marks and
            // params stay matched.
            marks += marks.empty() ? "?" : ", ?";
            params.emplace_back(id);
        }
        sql += " AND r.lift_id IN (" + marks + ")";
    }
    if (from) {
        sql += " AND r.date >= ?";
        params.emplace_back(*from);
    }
    if (to) {
        sql += " AND r.date <= ?";
        params.emplace_back(*to);
    }
    sql += " ORDER BY o.title, r.lift_name, r.lift_id, r.date, r.short_id";

    struct Lift {
        std::string title;
        std::vector<pdf::Row> rows;
    };
    // The map iterates by lift id, so this vector keeps the order in which lifts first appear in
    // the sorted query; the pages follow it.
    std::vector<std::string> order;
    std::map<std::string, Lift> lifts;
    std::vector<std::string> printed;
    std::map<std::string, std::string> signature_of;
    bool planned = false;
    for (const auto& r : c.query(sql, params)) {
        // A row whose lift or house is gone survives the LEFT JOIN with a null object_id and is
        // judged here as the empty id. Skipping before the planned flag is set keeps rows outside
        // the scope from affecting the error text below.
        if (!who.sees_object(r.opt_text("object_id").value_or(""))) continue;
        const auto status = r.text("status");
        // Either sign of voiding is enough. A row still in status "planned" but with voided_at set
        // therefore prints struck through instead of being skipped.
        const bool voided = status == "voided" || !r.is_null("voided_at");
        if (status == "planned" && !voided) {
            planned = true;
            continue;  // planned rows enter the journal once completed
        }
        const auto lift_id = r.text("lift_id");
        auto [it, fresh] = lifts.try_emplace(lift_id);
        if (fresh) {
            order.push_back(lift_id);
            auto object = r.opt_text("object_title").value_or("");
            auto name = r.text("lift_name");
            // The title is fixed by the first row of the lift; later rows with another stored
            // lift_name join the same group without changing it.
            it->second.title = object.empty() ? name : object + " — " + name;
        }
        std::string work = r.opt_text("report").value_or("");
        if (work.empty()) work = r.opt_text("description").value_or("");
        if (voided) {
            auto reason = r.opt_text("void_reason").value_or("");
            // The reason goes on its own line under the work, or stands alone when there is no
            // text: "Смазка" voided for "дубль" prints as "Смазка", then "Аннулировано: дубль".
            work += std::string(work.empty() ? "" : "\n") + "Аннулировано" +
                    (reason.empty() ? "" : ": " + reason);
        }
        const auto performer = r.opt_text("performer_name").value_or("");
        pdf::Row row{{std::to_string(r.integer("short_id")), dotted_date(r.text("date")),
                      r.text("work_type"), work, performer, ""},
                     voided,
                     {}};
        // The performer's own signature where one is stored.
        const auto performer_id = r.opt_text("performer_id").value_or("");
        if (!performer_id.empty()) {
            // Signatures are looked up once per performer. An empty result is cached too, so a
            // performer without a signature costs one query, not one per row.
            auto [sig, fresh_sig] = signature_of.try_emplace(performer_id);
            if (fresh_sig) sig->second = accounts::user_signature(c, performer_id).value_or("");
            // Cells count from 0, so 5 is the last column, "Подпись", whose text was left empty
            // above.
            if (!sig->second.empty()) row.pictures.emplace_back(5, sig->second);
        }
        it->second.rows.push_back(std::move(row));
        printed.push_back(r.text("id"));
    }
    if (lifts.empty())
        throw http::not_found(
            planned ? "no records, planned only" : "no records",
            planned ? "Выполненных записей за период нет." : "Записей за период нет.");

    pdf::Document doc(pdf::Document::Orientation::landscape);
    const std::string period = period_text(from, to);
    bool first = true;
    for (const auto& id : order) {
        const auto& lift = lifts.at(id);
        if (!first) doc.page_break();
        first = false;
        doc.title("Журнал технического обслуживания лифтов");
        if (!number.empty()) doc.field("Номер журнала", number);
        doc.field("Организация", who.company_name);
        doc.field("Период", period.empty() ? "за все время" : period);
        doc.heading(lift.title);
        doc.table({{"№", 0.5},
                   {"Дата", 0.9},
                   {"Вид работ", 1.1},
                   {"Выполненные работы", 3},
                   {"Исполнитель", 1.4},
                   {"Подпись", 0.9}},
                  lift.rows);
    }
    certification_sheet(doc, c, who.company_id, number);
    auto bytes = doc.finish();

    if (!preview) {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        // The IS NULL condition keeps the time of the first export when a row is printed again.
        // All rows newly stamped in this run share one timestamp.
        for (const auto& id : printed)
            c.execute(
                "UPDATE maintenance_records SET exported_at = ? WHERE company_id = ? AND id = ? "
                "AND exported_at IS NULL",
                {now, who.company_id, id});
        tx.commit();
    }
    return bytes;
}

}  // namespace orvex::maintenance
