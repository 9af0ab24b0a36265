// Inspection records: their wire form with the register's names, the list with its filters and
// stable paging, the result rule, and the done inspection other operations write in their own
// transaction (batch and occurrence completion, unscheduled inspections, field visits).
#include "maintenance/inspections.hpp"

#include "accounts/company_time.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Shared by every reader that builds inspection_json, which relies on the joined column names. The
// left joins keep a record whose lift is not found, with the lift and house columns null. Callers
// append their conditions with AND after the company.
constexpr const char* kSelectSql =
    "SELECT i.*, l.object_id AS object_id, l.location AS lift_location, "
    "l.model_name AS lift_model, l.factory_number AS lift_factory_number, "
    "l.registration_number AS registration_number, o.title AS object_title, "
    "o.address AS object_address FROM inspections i "
    "LEFT JOIN lifts l ON l.id = i.lift_id AND l.company_id = i.company_id "
    "LEFT JOIN objects o ON o.id = l.object_id "
    "WHERE i.company_id = ?";
// One statement both creates and advances the company's counter: the first call returns 1, the
// next hits the conflict and returns 2. Reading and then writing in two statements could hand the
// same number to two concurrent inserts.
constexpr const char* kTakeNumberSql =
    "INSERT INTO inspection_counters (company_id, last_number) VALUES (?, 1) "
    "ON CONFLICT (company_id) DO UPDATE SET last_number = inspection_counters.last_number + 1 "
    "RETURNING last_number";
// If a lift has several planned rows in a period, the earliest is taken, with the lower number
// first on equal dates.
constexpr const char* kPlannedOfLiftSql =
    "SELECT id, planned_date FROM inspections WHERE company_id = ? AND lift_id = ? AND period = ? "
    "AND status = 'planned' ORDER BY planned_date, short_id LIMIT 1";
// Matches every status, void included, unlike the done check that follows.
constexpr const char* kAnyOfLiftSql =
    "SELECT 1 FROM inspections WHERE company_id = ? AND lift_id = ? AND period = ? LIMIT 1";
// A voided inspection does not match, so the lift can be inspected again in the same period.
constexpr const char* kDoneOfLiftSql =
    "SELECT 1 FROM inspections WHERE company_id = ? AND lift_id = ? AND period = ? "
    "AND status = 'done' LIMIT 1";
constexpr const char* kInspectedSql =
    "SELECT DISTINCT lift_id FROM inspections WHERE company_id = ? AND period = ? "
    "AND status = 'done'";
constexpr const char* kMaintenanceExistsSql =
    "SELECT 1 FROM maintenance_records WHERE company_id = ? AND id = ? AND deleted_at IS NULL";
// COALESCE keeps the stored maintenance link when null is bound. The planned date, period and
// remedy note are left as they were.
constexpr const char* kCloseSql =
    "UPDATE inspections SET status = 'done', inspected_at = ?, inspected_date = ?, result = ?, "
    "has_defects = ?, photos = ?, inspector_id = ?, inspector_name = ?, signed_by_id = ?, "
    "signed_by_name = ?, signed_at = ?, maintenance_id = COALESCE(?, maintenance_id), "
    "updated_at = ? WHERE company_id = ? AND id = ?";
// The 28 columns are bound by position in insert_inspection. A new column needs its name, its
// placeholder and its value at the same place in all three lists.
constexpr const char* kInsertSql =
    "INSERT INTO inspections (id, company_id, short_id, lift_id, planned_date, period, status, "
    "inspected_at, inspected_date, result, has_defects, remedy_note, photos, inspector_id, "
    "inspector_name, signed_by_id, signed_by_name, signed_at, voided_at, voided_by_name, "
    "void_reason, voided_from, exported_at, transcribed_at, paper_number, maintenance_id, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?)";

// Keeps a missing time as JSON null, so it is not mistaken for a time of zero, which would read as
// 1970.
json::value time_or_null(const db::Row& row, const char* column) {
    return row.is_null(column) ? json::value(nullptr) : json::value(iso8601(row.integer(column)));
}

json::value text_or_null(const db::Row& row, const char* column) {
    auto v = row.opt_text(column);
    return v ? json::value(*v) : json::value(nullptr);
}

// Text that does not parse or is not an array gives an empty list, and entries that are not
// strings are skipped. One bad stored value therefore can't make the whole list fail.
json::array photo_list(const std::string& text) {
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    json::array out;
    if (!ec && v.is_array())
        for (auto& p : v.as_array())
            if (p.is_string()) out.push_back(p);
    return out;
}

// The location comes first, then the model, then a general word. The factory number is preferred
// to the registration number. With no location, model "M1" and factory number "77", the name is
// "M1 · №77".
std::string register_lift_name(const db::Row& row) {
    auto location = row.text("lift_location");
    auto model = row.text("lift_model");
    std::string name = !location.empty() ? location : !model.empty() ? model : std::string("Лифт");
    auto number = row.text("lift_factory_number");
    if (number.empty()) number = row.text("registration_number");
    if (!number.empty()) name += " · №" + number;
    return name;
}

// Binds SQL NULL for a missing value, not an empty string. The COALESCE in kCloseSql depends on
// this.
db::Value opt(const std::optional<std::string>& v) {
    return v ? db::Value(*v) : db::Value(nullptr);
}

// An absent, non-string or unreadable time becomes NULL without an error, so a caller that must
// refuse bad times has to check them beforehand.
db::Value opt_time(const json::object& f, const char* key) {
    auto* v = f.if_contains(key);
    if (!v || !v->is_string()) return nullptr;
    auto ms = parse_iso8601(std::string(v->as_string()));
    return ms ? db::Value(*ms) : db::Value(nullptr);
}

// An empty string counts as present here. Where empty should mean missing, as for the id and
// period in insert_inspection, the caller tests for it separately.
std::optional<std::string> opt_text(const json::object& f, const char* key) {
    auto* v = f.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

// The counterpart of photo_list. No photos are stored as "[]", not as NULL.
std::string photos_text(const std::vector<std::string>& photos) {
    json::array list;
    for (const auto& p : photos) list.emplace_back(p);
    return json::serialize(list);
}

}  // namespace

// Lowers Latin and Russian capitals directly in the UTF-8 bytes, without depending on the process
// locale. Other characters pass through unchanged, and the byte length stays the same.
std::string lower_ru(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            continue;
        }
        // A two-byte letter needs its second byte. A lead byte at the very end of a cut text falls
        // through and is copied as it is.
        if (i + 1 < text.size()) {
            auto b2 = static_cast<unsigned char>(text[i + 1]);
            // А..П (D0 90..9F) → а..п (D0 B0..BF); Р..Я (D0 A0..AF) → р..я (D1 80..8F); Ё → ё.
            if (b == 0xD0 && b2 >= 0x90 && b2 <= 0x9F) {
                // For example П, D0 9F, becomes п, D0 BF. The extra ++i steps over the second
                // byte, which would otherwise be copied again.
                out += '\xD0';
                out += static_cast<char>(b2 + 0x20);
                ++i;
                continue;
            }
            // For this half of the alphabet the lead byte changes too: Р is D0 A0 and р is D1 80,
            // hence minus 0x20 on the second byte and not plus.
            if (b == 0xD0 && b2 >= 0xA0 && b2 <= 0xAF) {
                out += '\xD1';
                out += static_cast<char>(b2 - 0x20);
                ++i;
                continue;
            }
            if (b == 0xD0 && b2 == 0x81) {
                out += "\xD1\x91";
                ++i;
                continue;
            }
        }
        out += static_cast<char>(b);
    }
    return out;
}

// The text and the defects flag must agree. With defects, an empty text or the standard no-defects
// phrase in any letter case is refused. Without defects, an empty text is replaced by that phrase,
// so the returned result is never empty.
std::string checked_result(const std::string& text, bool has_defects) {
    auto result = http::trim_text(text);
    if (has_defects && (result.empty() || lower_ru(result) == lower_ru(kNoDefects)))
        throw http::ApiError(400, "defects need a description", "Опишите выявленные неисправности.",
                             json::object{{"field", "result"}});
    return result.empty() ? std::string(kNoDefects) : result;
}

// Expects a row selected through kSelectSql, since the lift and house names come from its joins.
// The short number is sent as a string. The signer's id and voided_from are not part of the
// output.
json::object inspection_json(const db::Row& row) {
    const auto status = row.text("status");
    return json::object{
        {"id", row.text("id")},
        {"shortId", std::to_string(row.integer("short_id"))},
        {"liftId", row.text("lift_id")},
        {"liftName", register_lift_name(row)},
        {"liftLocation", row.text("lift_location")},
        {"registrationNumber", row.text("registration_number")},
        {"objectId", row.text("object_id")},
        {"objectTitle", row.text("object_title")},
        {"objectAddress", row.text("object_address")},
        {"plannedDate", row.text("planned_date")},
        {"period", row.text("period")},
        {"status", status},
        {"inspectedAt", time_or_null(row, "inspected_at")},
        {"result", text_or_null(row, "result")},
        {"hasDefects", row.integer("has_defects") != 0},
        {"remedyNote", text_or_null(row, "remedy_note")},
        {"photos", photo_list(row.text("photos"))},
        {"inspectorId", text_or_null(row, "inspector_id")},
        {"inspectorName", text_or_null(row, "inspector_name")},
        {"signedByName", text_or_null(row, "signed_by_name")},
        {"signedAt", time_or_null(row, "signed_at")},
        {"voidedAt", time_or_null(row, "voided_at")},
        {"voidedByName", text_or_null(row, "voided_by_name")},
        {"voidReason", text_or_null(row, "void_reason")},
        {"exportedAt", time_or_null(row, "exported_at")},
        {"transcribedAt", time_or_null(row, "transcribed_at")},
        {"paperNumber", text_or_null(row, "paper_number")},
        {"maintenanceId", text_or_null(row, "maintenance_id")},
        {"createdAt", time_or_null(row, "created_at")},
        {"updatedAt", time_or_null(row, "updated_at")},
    };
}

// Writes a record in any state from loosely typed fields, and returns it read back with its lift
// and house names. It opens no transaction: several statements run here, so a caller that needs
// them to succeed or fail together must open one, as the test route does.
json::object insert_inspection(db::Connection& c, std::int64_t now, const std::string& company_id,
                               const json::object& f) {
    auto id = opt_text(f, "id").value_or("");
    if (id.empty()) id = random_token(12);
    // The number is taken before the fields are checked, so after a refused insert it is given
    // back only if the caller's transaction rolls back.
    const auto number = c.query_one(kTakeNumberSql, {company_id})->integer("last_number");
    const auto lift_id = opt_text(f, "liftId").value_or("");
    const auto planned = opt_text(f, "plannedDate").value_or("");
    auto period = opt_text(f, "period").value_or("");
    // An explicit period wins and may name another month than the planned date. Otherwise the date
    // supplies it: "2025-03-12" gives "2025-03".
    if (period.empty()) period = period_of(planned);
    const auto status = opt_text(f, "status").value_or("planned");
    if (status != "planned" && status != "done" && status != "void")
        throw http::bad_request("invalid status: planned, done or void");
    // The planned date is required in every state, also for done, void and transcribed rows,
    // because lists and exports fall back on it when there is no inspected date.
    if (!valid_date(planned) || !valid_period(period))
        throw http::bad_request("invalid plannedDate or period");
    auto inspected = opt_time(f, "inspectedAt");
    db::Value inspected_date = nullptr;
    // The day is stored in the company's time zone, since filters and printed dates use it. At
    // UTC+3, 22:30 UTC on 31 March is stored as 1 April. Without a readable inspectedAt the day
    // stays NULL.
    if (auto* ms = std::get_if<std::int64_t>(&inspected))
        inspected_date = accounts::local_date(*ms, accounts::company_time_zone(c, company_id));
    std::vector<std::string> photos;
    if (auto* p = f.if_contains("photos"); p && p->is_array())
        for (auto& item : p->as_array())
            if (item.is_string()) photos.emplace_back(item.as_string());
    bool defects = false;
    // Only a JSON boolean is accepted; a text or a number leaves the flag false.
    if (auto* d = f.if_contains("hasDefects"); d && d->is_bool()) defects = d->as_bool();
    std::optional<std::string> voided_from;
    // A void row remembers the state it had before. If the caller doesn't name it, an inspection
    // time means it was done, and otherwise it was planned. The printed journal and the list of
    // months keep only void rows that were done.
    if (status == "void")
        voided_from =
            opt_text(f, "voidedFrom")
                .value_or(std::holds_alternative<std::int64_t>(inspected) ? "done" : "planned");
    c.execute(kInsertSql, {id,
                           company_id,
                           number,
                           lift_id,
                           planned,
                           period,
                           status,
                           inspected,
                           inspected_date,
                           opt(opt_text(f, "result")),
                           std::int64_t(defects ? 1 : 0),
                           opt(opt_text(f, "remedyNote")),
                           photos_text(photos),
                           opt(opt_text(f, "inspectorId")),
                           opt(opt_text(f, "inspectorName")),
                           opt(opt_text(f, "signedById")),
                           opt(opt_text(f, "signedByName")),
                           opt_time(f, "signedAt"),
                           opt_time(f, "voidedAt"),
                           opt(opt_text(f, "voidedByName")),
                           opt(opt_text(f, "voidReason")),
                           opt(voided_from),
                           opt_time(f, "exportedAt"),
                           opt_time(f, "transcribedAt"),
                           opt(opt_text(f, "paperNumber")),
                           opt(opt_text(f, "maintenanceId")),
                           now,
                           now});
    // Read back because the lift and house names are in other tables and are not among the given
    // fields.
    auto row = c.query_one(std::string(kSelectSql) + " AND i.id = ?", {company_id, id});
    return inspection_json(*row);
}

// Finds what is still to be inspected for a lift in a period: a stored planned row first, and
// failing that the occurrence worked out from the schedule. A result without a record id means
// that no row exists yet.
std::optional<OpenInspection> open_inspection(db::Connection& c, const Caller& who,
                                              const std::string& lift_id,
                                              const std::string& period) {
    if (auto row = c.query_one(kPlannedOfLiftSql, {who.company_id, lift_id, period}))
        return OpenInspection{row->text("id"), lift_id, period, row->text("planned_date")};
    // No planned row is left, but the period already has a done or void one. The schedule must not
    // offer the same occurrence again, so the search ends here.
    if (c.query_one(kAnyOfLiftSql, {who.company_id, lift_id, period})) return std::nullopt;
    FleetFilter filter;
    filter.lift_id = lift_id;
    auto fleet = load_fleet(c, who, filter);
    // The schedule may hold occurrences of other kinds, so both the product and the lift are
    // compared. The first match is taken.
    for (const auto& o : occurrences(c, who, fleet, period, load_settings(c, who.company_id)))
        if (o.produces == "inspection" && o.asset_id == lift_id)
            return OpenInspection{std::nullopt, lift_id, period, o.date};
    return std::nullopt;
}

// Closes an existing planned row, or creates one and closes it at once. The checks written here
// run before the first write. The insert and the update are separate statements, so the caller's
// transaction has to cover both.
json::object write_done_inspection(db::Connection& c, std::int64_t now, const Caller& who,
                                   const DoneInspection& d) {
    const auto result = checked_result(d.result, d.has_defects);
    if (d.photos.size() > kMaxInspectionPhotos)
        throw http::invalid_field("photos", "Слишком много фото.");
    // The link is checked within the caller's company, and a deleted maintenance record counts as
    // not found.
    if (d.maintenance_id &&
        !c.query_one(kMaintenanceExistsSql, {who.company_id, *d.maintenance_id}))
        throw http::not_found("maintenance record not found", "Запись ТО не найдена");
    // Zero stands for a time that was not given and is replaced by now.
    const auto inspected_at = d.inspected_at ? d.inspected_at : now;
    const auto zone = accounts::company_time_zone(c, who.company_id);
    const auto inspected_date = accounts::local_date(inspected_at, zone);
    std::string id;
    // Only a planned row passes. Done and void rows each get their own conflict, so a second
    // completion can't overwrite the first signature and result.
    if (d.record_id) {
        auto row = c.query_one("SELECT status FROM inspections WHERE company_id = ? AND id = ?",
                               {who.company_id, *d.record_id});
        if (!row) throw http::not_found("record not found", "Запись осмотра не найдена");
        if (row->text("status") == "done") throw http::conflict("record already closed");
        if (row->text("status") == "void") throw http::conflict("record voided");
        id = *d.record_id;
    } else {
        // Only done rows are looked for. A caller that already has a planned row must pass its id,
        // as found by open_inspection, or a second row is created for the period.
        if (c.query_one(kDoneOfLiftSql, {who.company_id, d.lift_id, d.period}))
            throw http::conflict("already completed", "Осмотр уже проведен");
        auto planned = d.planned_date.empty() ? accounts::local_date(now, zone) : d.planned_date;
        // The new row starts as planned and is closed by the same update as an existing one, so
        // both paths fill the same closing fields.
        id = std::string(insert_inspection(c, now, who.company_id,
                                           json::object{{"liftId", d.lift_id},
                                                        {"plannedDate", planned},
                                                        {"period", d.period},
                                                        {"status", "planned"}})
                             .at("id")
                             .as_string());
    }
    // The caller is recorded both as inspector and as signer. signed_at is the moment of this
    // call, while inspected_at may be earlier.
    c.execute(kCloseSql, {inspected_at, inspected_date, result, std::int64_t(d.has_defects ? 1 : 0),
                          photos_text(d.photos), who.user_key(), who.user_name, who.user_key(),
                          who.user_name, now, opt(d.maintenance_id), now, who.company_id, id});
    return inspection_json(
        *c.query_one(std::string(kSelectSql) + " AND i.id = ?", {who.company_id, id}));
}

// Goes by the period column and not by the day of the visit: a March inspection carried out on 2
// April still counts for March.
std::set<std::string> inspected_lifts(db::Connection& c, const std::string& company_id,
                                      const std::string& period) {
    std::set<std::string> out;
    for (const auto& row : c.query(kInspectedSql, {company_id, period}))
        out.insert(row.text("lift_id"));
    return out;
}

// Lists the months that have something to print, using the same done and void rule and the same
// day as the export. Here the inspected day decides: a March inspection carried out on 2025-04-02
// is listed under "2025-04".
std::vector<std::string> inspection_months(db::Connection& c, const Caller& who,
                                           const std::optional<std::string>& object_id) {
    std::string sql =
        "SELECT DISTINCT SUBSTR(COALESCE(i.inspected_date, i.planned_date), 1, 7) AS period, "
        "l.object_id AS object_id FROM inspections i LEFT JOIN lifts l ON l.id = i.lift_id AND "
        "l.company_id = i.company_id WHERE i.company_id = ? AND (i.status = 'done' OR "
        "(i.status = 'void' AND i.voided_from = 'done'))";
    std::vector<db::Value> params{who.company_id};
    if (object_id) {
        sql += " AND l.object_id = ?";
        params.emplace_back(*object_id);
    }
    // The query returns a month once per house, and the set merges these. It also sorts them, and
    // YYYY-MM text sorts from oldest to newest.
    std::set<std::string> periods;
    for (const auto& row : c.query(sql, params))
        if (who.sees_object(row.text("object_id"))) periods.insert(row.text("period"));
    return {periods.begin(), periods.end()};
}

// Writers call it after their commit, so a listener that reads at once sees the new state.
void inspections_changed(Context& ctx, const std::string& company_id) {
    ctx.publish_change(company_id, "inspections");
}

// Builds one statement from the filters. Each condition adds its text and its values together,
// because values are bound by position; limit and offset come last.
json::array list_inspections(db::Connection& c, const Caller& who, const InspectionQuery& q) {
    std::string sql = kSelectSql;
    std::vector<db::Value> params{who.company_id};
    // Three values give "IN (?, ?, ?)". An empty list would give "IN ()", which not every database
    // accepts, so each caller tests for emptiness first.
    auto in_list = [&](const std::string& column, const std::vector<std::string>& values) {
        sql += " AND " + column + " IN (";  // column names are fixed by this file
        for (std::size_t i = 0; i < values.size(); ++i) {
            sql += i ? ", ?" : "?";
            params.emplace_back(values[i]);
        }
        sql += ")";
    };
    if (!q.ids.empty()) in_list("i.id", q.ids);
    // By period, the dates are reduced to their months: from 2025-03-15 includes all of March.
    // Otherwise the exact day counts, inspected or else planned.
    if (q.by_period) {
        if (q.from) {
            sql += " AND i.period >= ?";
            params.emplace_back(period_of(*q.from));
        }
        if (q.to) {
            sql += " AND i.period <= ?";
            params.emplace_back(period_of(*q.to));
        }
    } else {
        if (q.from) {
            sql += " AND COALESCE(i.inspected_date, i.planned_date) >= ?";
            params.emplace_back(*q.from);
        }
        if (q.to) {
            sql += " AND COALESCE(i.inspected_date, i.planned_date) <= ?";
            params.emplace_back(*q.to);
        }
    }
    if (q.object_id) {
        sql += " AND l.object_id = ?";
        params.emplace_back(*q.object_id);
    }
    if (!q.lift_ids.empty()) in_list("i.lift_id", q.lift_ids);
    // Applies to records asked for by id too: a voided one is left out unless the flag is set.
    if (!q.include_voided) sql += " AND i.status <> 'void'";
    // No scope means no limit on houses, while an empty scope means the caller sees none and gets
    // an empty list without a query. The condition is part of the SQL so that limit and offset
    // count only the rows this caller may see.
    if (who.object_scope) {
        if (who.object_scope->empty()) return {};
        in_list("l.object_id", {who.object_scope->begin(), who.object_scope->end()});
    }
    // The row's day, then its number: unique, so pages never repeat or skip a row.
    sql += q.by_period ? " ORDER BY i.period, i.planned_date, i.short_id"
                       : " ORDER BY COALESCE(i.inspected_date, i.planned_date), i.short_id";
    // Limit 50 with offset 100 returns rows 101 to 150.
    if (q.limit) {
        sql += " LIMIT ? OFFSET ?";
        params.emplace_back(*q.limit);
        params.emplace_back(q.offset);
    }
    json::array out;
    for (const auto& row : c.query(sql, params)) out.push_back(inspection_json(row));
    return out;
}

// Another company's id is not found by the query and looks the same as an unknown one. A record of
// the caller's own company outside their houses is forbidden instead. The list route also uses
// this as a check and drops the result.
json::object inspection_by_id(db::Connection& c, const Caller& who, const std::string& id) {
    auto row = c.query_one(std::string(kSelectSql) + " AND i.id = ?", {who.company_id, id});
    if (!row) throw http::not_found("record not found", "Запись осмотра не найдена");
    if (!who.sees_object(row->text("object_id"))) throw http::forbidden();
    return inspection_json(*row);
}

}  // namespace orvex::maintenance
