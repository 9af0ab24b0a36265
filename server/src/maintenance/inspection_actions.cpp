// The changes of inspection records: completion of records and of the schedule's inspection
// work, unscheduled inspections under an idempotency key, voiding with a reason, and the remedy
// note. Each is one transaction with its notice after the commit.
#include "http/body.hpp"
#include "http/errors.hpp"
#include "maintenance/inspections.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

namespace f {
inline const http::TextField result{"result", 4000, "Заполните поле.", "Слишком длинный текст.",
                                    true};
inline const http::BoolField has_defects{"hasDefects"};
// The count limit comes from kMaxInspectionPhotos, shared with the rest of the inspection code.
inline const http::TextListField photos{"photos", kMaxInspectionPhotos, 2000,
                                        "Неверный список фото."};
inline const http::TimeField inspected_at{"inspectedAt"};
inline const http::TextField maintenance_id{"maintenanceId", 200};
inline const http::TextField asset_id{"assetId", 200, "Выберите лифт."};
inline const http::TextField lift_id{"liftId", 200, "Выберите лифт."};
inline const http::TextField object_id{"objectId", 200, "Выберите дом."};
inline const http::TextField period{"period", 7, "Укажите месяц."};
inline const http::DateField planned_date{"plannedDate"};
inline const http::TextField idempotency_key{"idempotencyKey", 200, "Нет ключа запроса."};
inline const http::TextField reason{"reason", 200, "Укажите причину."};
inline const http::TextField remedy_note{"remedyNote", 4000, "Опишите, что сделано."};
}  // namespace f

// Takes just what the checks need: the house for the caller's scope, the inspector for ownership,
// and the status and defects for the remedy rule.
constexpr const char* kRowSql =
    "SELECT i.id, i.status, i.has_defects, i.inspector_id, i.remedy_note, l.object_id "
    "FROM inspections i LEFT JOIN lifts l ON l.id = i.lift_id AND l.company_id = i.company_id "
    "WHERE i.company_id = ? AND i.id = ?";
// Assignments in an UPDATE read the row as it was before, so voided_from receives the old status
// although status is set in the same statement. A done record ends up with voided_from = 'done'
// and status = 'void'.
constexpr const char* kVoidSql =
    "UPDATE inspections SET voided_from = status, status = 'void', voided_at = ?, "
    "voided_by_name = ?, void_reason = ?, updated_at = ? WHERE company_id = ? AND id = ?";
constexpr const char* kRemedySql =
    "UPDATE inspections SET remedy_note = ?, updated_at = ? WHERE company_id = ? AND id = ?";
// The key is looked up per company and user, so two users may send the same key without meeting
// each other's requests.
constexpr const char* kRequestSql =
    "SELECT body, inspection_id FROM inspection_requests WHERE company_id = ? AND user_id = ? "
    "AND idempotency_key = ?";
constexpr const char* kRememberSql =
    "INSERT INTO inspection_requests (company_id, user_id, idempotency_key, body, "
    "inspection_id, created_at) VALUES (?, ?, ?, ?, ?, ?)";
// Checks the company only. Whether the caller may see the lift is left to objects::require_lift.
constexpr const char* kLiftSql = "SELECT object_id FROM lifts WHERE company_id = ? AND id = ?";

// 404 for another company's or an unknown record, 403 outside the caller's objects.
db::Row require_inspection(db::Connection& c, const Caller& who, const std::string& id) {
    auto row = c.query_one(kRowSql, {who.company_id, id});
    if (!row) throw http::not_found("record not found", "Запись осмотра не найдена");
    if (!who.sees_object(row->text("object_id"))) throw http::forbidden();
    return *row;
}

// Any one of the three rights is enough; a caller with none of them is refused before the body is
// read.
void require_completer(const Caller& who) {
    if (!who.can("inspection.update") && !who.can("inspection.update.any") &&
        !who.can("inspection.complete.any"))
        throw http::forbidden();
}

std::vector<std::string> bounded_ids(const http::Body& in) {
    auto* v = in.json().if_contains("ids");
    // Tested ahead of required_ids so that a list that is too long gets this message and not the
    // field's general one. The 200 in the text is written by hand and has to follow
    // kMaxInspectionIds.
    if (v && v->is_array() && v->as_array().size() > kMaxInspectionIds)
        throw http::bad_request("too many records per request (at most 200)",
                                "Слишком много записей за один раз");
    auto ids =
        in.required_ids(http::IdsField{"ids", kMaxInspectionIds, "Передайте список записей."});
    // An empty list is an error, not a request that succeeds without doing anything.
    if (ids.empty()) throw http::invalid_field("ids", "Передайте список записей.");
    return ids;
}

// The result fields every completion carries.
DoneInspection done_fields(const http::Body& in) {
    DoneInspection d;
    d.has_defects = in.boolean(f::has_defects).value_or(false);
    // has_defects has to be read first, because the check of the result text takes it into
    // account.
    d.result = checked_result(in.text(f::result).value_or(""), d.has_defects);
    d.photos = in.texts(f::photos);
    // Zero stands for no time given by the request.
    d.inspected_at = in.time(f::inspected_at).value_or(0);
    d.maintenance_id = in.text(f::maintenance_id);
    return d;
}

}  // namespace

// Every record gets the same result, photos and time: the shared fields are read once, and only
// the record id changes in the loop. An error on a later id throws before the commit, so the
// earlier ones are not committed either.
json::object complete_inspections(Context& ctx, const Caller& who, const json::object& body) {
    require_completer(who);
    const http::Body in(body);
    const auto ids = bounded_ids(in);
    auto base = done_fields(in);
    auto& c = ctx.conn();
    json::array records;
    {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        for (const auto& id : ids) {
            // Checked for each id, since one list can mix records from houses inside and outside
            // the caller's scope.
            require_inspection(c, who, id);
            auto d = base;
            d.record_id = id;
            records.push_back(write_done_inspection(c, now, who, d));
        }
        tx.commit();
    }
    inspections_changed(ctx, who.company_id);
    return json::object{{"records", std::move(records)}};
}

// Completes an inspection named by lift and month instead of by record id, as the schedule shows
// it. The open work is looked up and then closed in the same transaction.
json::object complete_inspection_occurrence(Context& ctx, const Caller& who,
                                            const json::object& body) {
    require_completer(who);
    const http::Body in(body);
    const auto asset = in.text(f::asset_id).value_or("");
    const auto period = in.text(f::period).value_or("");
    if (!valid_period(period))
        throw http::bad_request("invalid period: YYYY-MM", "Проверьте введенные данные");
    auto& c = ctx.conn();
    // A missing lift and one of another company get the same answer, so the reply does not reveal
    // that the lift exists elsewhere.
    if (asset.empty() || !c.query_one(kLiftSql, {who.company_id, asset}))
        throw http::ApiError(404, "unknown asset", "Лифт не найден");
    objects::require_lift(c, who, asset);
    auto d = done_fields(in);
    d.lift_id = asset;
    d.period = period;
    json::object record;
    {
        db::Transaction tx(c);
        auto open = open_inspection(c, who, asset, period);
        // Nothing open has two causes, told apart here: a done inspection for that month is a
        // conflict, and anything else means the plan has no inspection there.
        if (!open) {
            if (c.query_one("SELECT 1 FROM inspections WHERE company_id = ? AND lift_id = ? AND "
                            "period = ? AND status = 'done'",
                            {who.company_id, asset, period}))
                throw http::conflict("already completed", "Осмотр уже проведен");
            throw http::ApiError(404, "no occurrence of this lift in the period",
                                 "В этом месяце осмотра по плану нет");
        }
        // Both values come from the open work that was found, not from the request, so the caller
        // cannot choose a different record or planned day.
        d.record_id = open->record_id;
        d.planned_date = open->planned_date;
        record = write_done_inspection(c, ctx.clock.now_ms(), who, d);
        tx.commit();
    }
    inspections_changed(ctx, who.company_id);
    return json::object{{"records", json::array{std::move(record)}}};
}

// Records an inspection outside the plan. The idempotency key makes a retry harmless: the same
// request sent again gets the first inspection back, and the same key with other data is refused.
json::object create_inspection(Context& ctx, const Caller& who, const json::object& body) {
    who.require("inspection.create");
    const http::Body in(body);
    const auto lift = in.required_text(f::lift_id);
    const auto key = in.required_text(f::idempotency_key);
    auto& c = ctx.conn();
    auto lift_row = c.query_one(kLiftSql, {who.company_id, lift});
    if (!lift_row) throw http::ApiError(404, "unknown asset", "Лифт не найден");
    objects::require_lift(c, who, lift);
    // The house is optional, but when sent it must be the one the lift belongs to.
    if (auto object = in.text(f::object_id); object && *object != lift_row->text("object_id"))
        throw http::invalid_field("objectId", "Лифт не относится к этому дому.");
    // The default is filled in before the fingerprint is built, so a request that names today and
    // one that leaves the day out count as the same.
    const auto planned = in.date(f::planned_date).value_or(today_of(ctx, who));
    auto d = done_fields(in);
    // What the key answers for: the request as it will be written.
    json::object canonical{{"liftId", lift},
                           {"plannedDate", planned},
                           {"result", d.result},
                           {"hasDefects", d.has_defects},
                           {"photos", json::value_from(d.photos)}};
    // Compared as plain text later, which works because the keys are put in one fixed order above.
    // Reordering or adding keys would make retries of requests already stored look like different
    // ones.
    const auto fingerprint = json::serialize(canonical);

    json::object record;
    {
        db::Transaction tx(c);
        // Looked up in the same transaction that stores the key. A match returns the stored
        // inspection as it is now, without writing and without sending a change notice.
        if (auto seen = c.query_one(kRequestSql, {who.company_id, who.user_key(), key})) {
            if (seen->text("body") != fingerprint)
                throw http::ApiError(422, "invalid idempotency key reuse",
                                     "Запрос с этим ключом уже выполнен с другими данными");
            return inspection_by_id(c, who, seen->text("inspection_id"));
        }
        const auto now = ctx.clock.now_ms();
        // A planned row is created first to obtain an id; write_done_inspection then completes
        // that row, the same way as for planned work.
        auto planned_row = insert_inspection(
            c, now, who.company_id,
            json::object{{"liftId", lift}, {"plannedDate", planned}, {"status", "planned"}});
        d.record_id = std::string(planned_row.at("id").as_string());
        d.lift_id = lift;
        // The month follows from the planned day: 2024-03-15 belongs to 2024-03.
        d.period = period_of(planned);
        record = write_done_inspection(c, now, who, d);
        // Stored in the transaction that creates the inspection, so both are kept or neither is.
        // An inspection committed without its key would be created a second time by a retry.
        c.execute(kRememberSql,
                  {who.company_id, who.user_key(), key, fingerprint, *d.record_id, now});
        tx.commit();
    }
    inspections_changed(ctx, who.company_id);
    return record;
}

// Voids all listed records or none, for one shared reason. The records stay in the table with the
// time, the name and the reason added.
json::object void_inspections(Context& ctx, const Caller& who, const json::object& body) {
    who.require("inspection.void");
    const http::Body in(body);
    const auto reason = in.text(f::reason);
    if (!reason) throw http::bad_request("reason required", "Укажите причину аннулирования");
    const auto ids = bounded_ids(in);
    auto& c = ctx.conn();
    json::array records;
    {
        db::Transaction tx(c);
        const auto now = ctx.clock.now_ms();
        for (const auto& id : ids) {
            auto row = require_inspection(c, who, id);
            // A second voiding must be refused: kVoidSql would copy 'void' into voided_from and
            // lose the status the record had before.
            if (row.text("status") == "void") throw http::conflict("record voided");
            c.execute(kVoidSql, {now, who.user_name, *reason, now, who.company_id, id});
            // Read after the update, so the answer shows the voided state.
            records.push_back(inspection_by_id(c, who, id));
        }
        tx.commit();
    }
    inspections_changed(ctx, who.company_id);
    return json::object{{"records", std::move(records)}};
}

// Only the remedy note can be changed here, and only on a done inspection that has defects. The
// rights are checked before the body, so a caller without them learns nothing about the record's
// state.
json::object update_inspection(Context& ctx, const Caller& who, const std::string& id,
                               const json::object& body) {
    const http::Body in(body);
    auto& c = ctx.conn();
    json::object record;
    {
        db::Transaction tx(c);
        auto row = require_inspection(c, who, id);
        // A record without an inspector belongs to nobody, so changing it takes the right to
        // update any inspection.
        const bool own = !row.is_null("inspector_id") && row.text("inspector_id") == who.user_key();
        if (!who.can("inspection.update.any") && !(who.can("inspection.update") && own))
            throw http::forbidden();
        // The mere presence of one of these keys is refused, even with an unchanged value, because
        // the result of an inspection is not edited here.
        if (in.has("result") || in.has("hasDefects") || in.has("photos"))
            throw http::conflict("record already closed");
        const auto note = in.text(f::remedy_note);
        if (!note) throw http::bad_request("remedyNote required", "Опишите, что сделано.");
        // Tested ahead of the next rule, which would also refuse a void record but with a message
        // about defects.
        if (row.text("status") == "void") throw http::conflict("record voided");
        if (row.text("status") != "done" || row.integer("has_defects") == 0)
            throw http::conflict("remedy only for a done inspection with defects",
                                 "Отметка ставится только на осмотр с замечаниями");
        const auto now = ctx.clock.now_ms();
        c.execute(kRemedySql, {*note, now, who.company_id, id});
        // Read inside the transaction, so the answer already carries the new note.
        record = inspection_by_id(c, who, id);
        tx.commit();
    }
    inspections_changed(ctx, who.company_id);
    return record;
}

}  // namespace orvex::maintenance
