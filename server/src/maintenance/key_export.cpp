// The printed key journal (POST /keys/export): the issues of the period, house by house in
// the order of issue, voided rows struck through with their reason, and the certification sheet.
#include <map>

#include "accounts/company_time.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "maintenance/key_fields.hpp"
#include "maintenance/journal.hpp"
#include "maintenance/keys.hpp"
#include "objects/register.hpp"
#include "pdf/pdf.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Labels come from the current room and set and fall back to the copies stored with the issue when
// those rows are gone. The joins repeat the company, so an id belonging to another company brings
// in nothing. The text ends in its WHERE condition so that filters can be appended as AND clauses,
// each adding its parameter in the same order.
constexpr const char* kRowsSql =
    "SELECT i.id AS id, i.short_id AS short_id, i.object_id AS object_id, i.room AS room, "
    "i.holder_name AS holder_name, i.holder_org AS holder_org, "
    "i.holder_position AS holder_position, i.note AS note, i.issued_at AS issued_at, "
    "i.issued_by_name AS issued_by_name, i.returned_at AS returned_at, "
    "i.received_by_name AS received_by_name, i.voided_at AS voided_at, "
    "i.void_reason AS void_reason, o.title AS object_title, o.address AS object_address, "
    "COALESCE(mr.label, i.machine_room_label) AS machine_room, "
    "COALESCE(ks.label, i.key_set_label) AS key_set_label "
    "FROM key_issues i "
    "LEFT JOIN objects o ON o.id = i.object_id AND o.company_id = i.company_id "
    "LEFT JOIN machine_rooms mr ON mr.id = i.machine_room_id AND mr.company_id = i.company_id "
    "LEFT JOIN key_sets ks ON ks.id = i.key_set_id AND ks.company_id = i.company_id "
    "WHERE i.company_id = ?";

// An empty part takes its glue with it: a name, no position and an organisation give two lines,
// not three.
std::string joined(std::initializer_list<std::string> parts, const char* glue) {
    std::string out;
    for (const auto& p : parts)
        if (!p.empty()) out += (out.empty() ? "" : glue) + p;
    return out;
}

}  // namespace

// Works in three stages: selects and groups the rows, draws the document, then stamps the printed
// rows as exported. A preview skips the last stage.
std::string export_key_journal(Context& ctx, const accounts::Caller& who, const json::object& body,
                               bool preview) {
    const http::Body in(body);
    const auto number = in.text(key_fields::export_number).value_or("");
    const auto object_id = in.text(key_fields::export_object);
    const auto from = in.date(key_fields::from);
    const auto to = in.date(key_fields::to);
    // Equal dates pass and mean a single day; either end may also be missing.
    if (from && to && *from > *to)
        throw http::invalid_field("from", "Укажите период: начало не позже конца.");

    auto& c = ctx.conn();
    const auto zone = accounts::company_time_zone(c, who.company_id);
    std::string sql = kRowsSql;
    std::vector<db::Value> params{who.company_id};
    if (object_id) {
        objects::require_object(c, who, *object_id);  // 404 foreign, 403 out of scope
        sql += " AND i.object_id = ?";
        params.emplace_back(*object_id);
    }
    if (from) {
        sql += " AND i.issued_at >= ?";
        params.emplace_back(accounts::local_day_start(*from, zone).value_or(0));
    }
    // object_id keeps houses with the same title apart, and short_id settles issues made at the
    // same moment.
    sql += " ORDER BY o.title, i.object_id, i.issued_at, i.short_id";

    struct House {
        std::string title;
        std::vector<pdf::Row> rows;
    };
    // The map sorts by object id, so the houses are remembered here as the query first met them,
    // which is by title.
    std::vector<std::string> order;
    std::map<std::string, House> houses;
    std::vector<std::string> printed;
    for (const auto& r : c.query(sql, params)) {
        // Without an object filter the query covers the whole company. Rows outside the caller's
        // scope are dropped here, before they can open a house or be marked as exported.
        if (!who.sees_object(r.text("object_id"))) continue;
        const auto issued = r.integer("issued_at");
        // The end is compared as a calendar day in the company's zone, so an issue at 23:59 on the
        // last day still belongs to the period.
        if (to && accounts::local_date(issued, zone) > *to) continue;
        auto [it, fresh] = houses.try_emplace(r.text("object_id"));
        if (fresh) {
            order.push_back(r.text("object_id"));
            auto title = r.opt_text("object_title").value_or("");
            auto address = r.opt_text("object_address").value_or("");
            // Title "A" with address "B" gives "A — B"; when the two are equal or one is empty, a
            // single text is printed.
            it->second.title = title.empty() ? address : (address.empty() || address == title
                                                              ? title
                                                              : title + " — " + address);
            if (it->second.title.empty()) it->second.title = "Объект не указан";
        }
        const bool voided = !r.is_null("voided_at");
        // The free-text room is used only when the issue has no machine room label at all.
        auto place = r.opt_text("machine_room").value_or(r.opt_text("room").value_or(""));
        auto holder = joined({r.text("holder_name"), r.opt_text("holder_position").value_or(""),
                              r.opt_text("holder_org").value_or("")},
                             "\n");
        auto note = r.opt_text("note").value_or("");
        // The row's own note is kept and the mark goes on a new line below it, followed by the
        // reason if there is one.
        if (voided) {
            auto reason = r.opt_text("void_reason").value_or("");
            note += std::string(note.empty() ? "" : "\n") + "Аннулировано" +
                    (reason.empty() ? "" : ": " + reason);
        }
        const auto returned = r.opt_integer("returned_at");
        it->second.rows.push_back(pdf::Row{
            {std::to_string(r.integer("short_id")), accounts::local_display(issued, zone),
             place.empty() ? "Помещение не указано" : place,
             r.opt_text("key_set_label").value_or(""), holder,
             r.opt_text("issued_by_name").value_or(""),
             returned ? accounts::local_display(*returned, zone) : "",
             r.opt_text("received_by_name").value_or(""), note},
            voided,
            {}});
        printed.push_back(r.text("id"));
    }
    // Thrown before any drawing, so an empty period gives an error and not a blank journal.
    if (houses.empty()) throw http::not_found("no records", "Записей за период нет.");

    pdf::Document doc(pdf::Document::Orientation::landscape);
    const std::string period = period_text(from, to);
    bool first = true;
    for (const auto& id : order) {
        const auto& house = houses.at(id);
        // Each house starts on its own page with the full header repeated; the certification sheet
        // follows once, after the last house.
        if (!first) doc.page_break();
        first = false;
        doc.title("Журнал учета выдачи ключей от машинных помещений");
        if (!number.empty()) doc.field("Номер журнала", number);
        doc.field("Организация", who.company_name);
        doc.field("Период", period.empty() ? "за все время" : period);
        doc.heading(house.title);
        doc.table({{"№", 0.5},
                   {"Выдано", 1.1},
                   {"Помещение", 1.3},
                   {"Комплект", 1.1},
                   {"Получатель", 1.7},
                   {"Выдал", 1.2},
                   {"Возвращено", 1.1},
                   {"Принял", 1.2},
                   {"Отметка", 1.5}},
                  house.rows);
    }
    certification_sheet(doc, c, who.company_id, number);
    auto bytes = doc.finish();

    // Stamping waits for the finished bytes, so a failure while drawing leaves the rows unmarked.
    // The IS NULL condition keeps the time of the first export when the same rows are printed
    // again.
    if (!preview) {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        for (const auto& id : printed)
            c.execute(
                "UPDATE key_issues SET exported_at = ? WHERE company_id = ? AND id = ? "
                "AND exported_at IS NULL",
                {now, who.company_id, id});
        tx.commit();
    }
    return bytes;
}

}  // namespace orvex::maintenance
