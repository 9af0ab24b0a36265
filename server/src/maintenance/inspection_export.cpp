// The printed periodic inspection journal (POST /inspections/export): done rows of the chosen
// period, house or lift, each lift on its own pages, void rows struck through with their reason,
// and the certification sheet. A real print notes `exportedAt` of the rows it printed the first
// time; a preview (?preview=1) notes nothing.
#include "accounts/heavy.hpp"
#include "accounts/signature.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "maintenance/inspections.hpp"
#include "maintenance/journal.hpp"
#include "objects/register.hpp"
#include "pdf/pdf.hpp"

#include <map>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

namespace f {
inline const http::TextField number{"journalNumber", 200};
inline const http::TextField object{"objectId", 200};
inline const http::IdsField lifts{"liftIds", 1000};
inline const http::TextField from{"from", 10};
inline const http::TextField to{"to", 10};
}  // namespace f

// A void row is taken only if it was done before, so a cancelled plan never reaches the paper. The
// left joins keep inspections whose lift or house is no longer found. The text ends inside WHERE,
// so further conditions are appended with AND.
constexpr const char* kRowsSql =
    "SELECT i.*, l.object_id AS object_id, l.location AS lift_location, "
    "l.registration_number AS registration_number, l.factory_number AS factory_number, "
    "o.title AS object_title, o.address AS object_address FROM inspections i "
    "LEFT JOIN lifts l ON l.id = i.lift_id AND l.company_id = i.company_id "
    "LEFT JOIN objects o ON o.id = l.object_id "
    "WHERE i.company_id = ? AND (i.status = 'done' OR (i.status = 'void' AND "
    "i.voided_from = 'done'))";

// An absent field leaves that end of the period open, while a malformed date is refused under the
// field's own name.
std::optional<std::string> day_of(const http::Body& in, const http::TextField& field) {
    auto text = in.text(field);
    if (!text) return std::nullopt;
    if (!valid_date(*text)) throw http::invalid_field(std::string(field.name), "Укажите дату.");
    return text;
}

// Checks the input, gathers the rows by lift, lays out the PDF and only then stamps the printed
// rows. Because the stamp comes after doc.finish(), a failure in the query or the layout leaves
// exported_at untouched.
std::string export_inspections(Context& ctx, const Caller& who, const json::object& body,
                               bool preview) {
    const http::Body in(body);
    const auto number = in.text(f::number).value_or("");
    const auto object_id = in.text(f::object);
    const auto lift_ids = in.ids(f::lifts).value_or(std::vector<std::string>{});
    const auto from = day_of(in, f::from);
    const auto to = day_of(in, f::to);
    // Dates written as YYYY-MM-DD sort as text in calendar order, so a string comparison is
    // enough: "2025-02-28" is less than "2025-03-01". Equal dates are allowed and mean a single
    // day.
    if (from && to && *from > *to)
        throw http::invalid_field("from", "Укажите период: начало не позже конца.");

    auto& c = ctx.conn();
    std::string sql = kRowsSql;
    // Values are bound by position, so each condition below must add its text and its parameters
    // in the same order: company, house, lifts, from, to.
    std::vector<db::Value> params{who.company_id};
    if (object_id) {
        objects::require_object(c, who, *object_id);  // 404 foreign, 403 out of scope
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    if (!lift_ids.empty()) {
        std::string marks;
        // One placeholder is added per lift, so two ids give "?, ?". The ids themselves are only
        // bound, never joined into the SQL. A lift that require_lift refuses stops the whole
        // export.
        for (const auto& id : lift_ids) {
            objects::require_lift(c, who, id);
            marks += marks.empty() ? "?" : ", ?";
            params.emplace_back(id);
        }
        sql += " AND i.lift_id IN (" + marks + ")";
    }
    // A row counts by the day it was inspected, or by its planned day when no inspected date is
    // stored. Both ends of the period are included.
    if (from) {
        sql += " AND COALESCE(i.inspected_date, i.planned_date) >= ?";
        params.emplace_back(*from);
    }
    if (to) {
        sql += " AND COALESCE(i.inspected_date, i.planned_date) <= ?";
        params.emplace_back(*to);
    }
    // The order decides the paper: lifts follow their house and location, and rows within a lift
    // follow the day, with short_id settling equal days.
    sql +=
        " ORDER BY o.title, l.location, i.lift_id, COALESCE(i.inspected_date, i.planned_date), "
        "i.short_id";

    struct Lift {
        std::string title;
        std::vector<pdf::Row> rows;
    };
    // The map iterates by lift id, so order remembers the sequence in which the query first showed
    // each lift. printed collects the ids to stamp after the layout.
    std::vector<std::string> order, printed;
    std::map<std::string, Lift> lifts;
    std::map<std::string, std::string> signature_of;
    for (const auto& r : c.query(sql, params)) {
        // The SQL limits rows to the company only; the caller's own houses are applied here.
        // Skipped rows are neither printed nor stamped.
        if (!who.sees_object(r.text("object_id"))) continue;
        const auto lift_id = r.text("lift_id");
        auto [it, fresh] = lifts.try_emplace(lift_id);
        // The heading is built once, from the lift's first row, for example "House — Entrance 1 ·
        // рег. №123". Without a house title the name stands alone.
        if (fresh) {
            order.push_back(lift_id);
            std::string name = r.text("lift_location");
            if (name.empty()) name = "Лифт";
            if (auto reg = r.text("registration_number"); !reg.empty()) name += " · рег. №" + reg;
            auto object = r.text("object_title");
            it->second.title = object.empty() ? name : object + " — " + name;
        }
        const bool voided = r.text("status") == "void";
        std::string result = r.text("result");
        // The reason goes on a new line under the original result, which stays readable. With an
        // empty result the cell starts with the void mark and has no leading line break.
        if (voided) {
            auto reason = r.text("void_reason");
            result += std::string(result.empty() ? "" : "\n") + "Аннулировано" +
                      (reason.empty() ? "" : ": " + reason);
        }
        // The six cells match the six columns of doc.table below. The last one is left empty
        // because the signature picture goes there.
        pdf::Row row{{std::to_string(r.integer("short_id")),
                      dotted_date(r.text("inspected_date").empty() ? r.text("planned_date")
                                                              : r.text("inspected_date")),
                      result, r.text("remedy_note"), r.text("inspector_name"), ""},
                     voided,
                     {}};
        // Each signer's signature is looked up once per export. An empty string is remembered for
        // a signer without one, so the lookup is not repeated. Picture column 5, counted from
        // zero, is the signature column.
        if (const auto signer = r.text("signed_by_id"); !signer.empty()) {
            auto [sig, fresh_sig] = signature_of.try_emplace(signer);
            if (fresh_sig) sig->second = accounts::user_signature(c, signer).value_or("");
            if (!sig->second.empty()) row.pictures.emplace_back(5, sig->second);
        }
        it->second.rows.push_back(std::move(row));
        printed.push_back(r.text("id"));
    }
    // Also reached when rows matched but all of them lie outside the caller's houses.
    if (lifts.empty()) throw http::not_found("no records", "Записей за период нет.");

    pdf::Document doc(pdf::Document::Orientation::landscape);
    const std::string period = period_text(from, to);
    bool first = true;
    for (const auto& id : order) {
        const auto& lift = lifts.at(id);
        // The break comes before every lift except the first, so the document does not open with a
        // blank page.
        if (!first) doc.page_break();
        first = false;
        doc.title("Журнал периодического осмотра лифта");
        if (!number.empty()) doc.field("Номер журнала", number);
        doc.field("Организация", who.company_name);
        doc.field("Период", period.empty() ? "за все время" : period);
        doc.heading(lift.title);
        doc.table({{"№", 0.5},
                   {"Дата", 0.9},
                   {"Результат осмотра", 3},
                   {"Устранение", 1.8},
                   {"Осмотрел", 1.4},
                   {"Подпись", 0.9}},
                  lift.rows);
    }
    certification_sheet(doc, c, who.company_id, number);
    auto bytes = doc.finish();

    if (!preview) {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        // The IS NULL condition keeps the time of the first print when a row is printed again. All
        // rows are stamped with one time in one transaction, and the change is announced after the
        // commit.
        for (const auto& id : printed)
            c.execute(
                "UPDATE inspections SET exported_at = ? WHERE company_id = ? AND id = ? "
                "AND exported_at IS NULL",
                {now, who.company_id, id});
        tx.commit();
        inspections_changed(ctx, who.company_id);
    }
    return bytes;
}

}  // namespace

void register_inspection_export(http::Router& r, Context& ctx) {
    accounts::add_heavy(r, ctx, "POST", "/inspections/export", [&ctx](http::Request& req) {
        auto who = caller_of(ctx, req);
        const bool preview = req.query("preview").value_or("") == "1";
        // The export right covers both modes. The preview right is enough only when preview is
        // exactly "1".
        if (!who.can("inspection.export") && !(preview && who.can("journals.preview")))
            throw http::forbidden();
        auto bytes = export_inspections(ctx, who, req.json_object(), preview);
        return http::bytes_response(200, "application/pdf", std::move(bytes));
    });
}

}  // namespace orvex::maintenance
