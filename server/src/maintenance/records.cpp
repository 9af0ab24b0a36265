// Maintenance records: the rows of the maintenance journal, their lists, creation, guarded
// changes and soft deletion.
#include "http/errors.hpp"
#include "maintenance/area.hpp"
#include "maintenance/fields.hpp"
#include "objects/register.hpp"

#include <array>

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Decides how a column is read and written. `text` stores an empty string for a missing value,
// `opt_text` stores null, `time` holds milliseconds and goes out as ISO 8601, `array` is JSON kept
// as text, and `number` goes out as a string.
enum class Kind { text, opt_text, time, array, number };

// `column` is pasted into SQL text, so it must come from the literals of the table below and not
// from a request. `editable` governs update_record alone; insert_record writes any listed field
// its caller supplies.
struct Field {
    const char* wire;
    const char* column;
    Kind kind;
    bool editable;  // may be changed by PATCH
};

// Wire name ↔ column; the order is the order of the JSON answer.
constexpr std::array kFields{
    Field{"id", "id", Kind::text, false},
    Field{"shortId", "short_id", Kind::number, false},
    Field{"liftId", "lift_id", Kind::text, true},
    Field{"liftName", "lift_name", Kind::text, true},
    Field{"workType", "work_type", Kind::text, true},
    Field{"date", "date", Kind::text, true},
    Field{"period", "period", Kind::text, false},
    Field{"status", "status", Kind::text, true},
    Field{"performerId", "performer_id", Kind::opt_text, true},
    Field{"performerName", "performer_name", Kind::opt_text, true},
    Field{"creatorId", "creator_id", Kind::opt_text, false},
    Field{"creatorName", "creator_name", Kind::opt_text, false},
    Field{"description", "description", Kind::opt_text, true},
    Field{"report", "report", Kind::opt_text, true},
    Field{"reportMediaUrls", "report_media_urls", Kind::array, true},
    Field{"signedAt", "signed_at", Kind::time, false},
    Field{"createdAt", "created_at", Kind::time, false},
    Field{"updatedAt", "updated_at", Kind::time, false},
    Field{"voidedAt", "voided_at", Kind::time, false},
    Field{"voidedByName", "voided_by_name", Kind::opt_text, false},
    Field{"voidReason", "void_reason", Kind::opt_text, false},
    Field{"deletedAt", "deleted_at", Kind::time, false},
    Field{"transcribedAt", "transcribed_at", Kind::time, false},
    Field{"paperNumber", "paper_number", Kind::opt_text, false},
};

// Null for a key outside the table; update_record skips such keys without an error.
const Field* field_by_wire(std::string_view wire) {
    for (const auto& f : kFields)
        if (wire == f.wire) return &f;
    return nullptr;
}

constexpr std::size_t kMaxIdsPerRequest = 200;

// object_id comes from the lift, as the scope checks and the objectId filter need it. The LEFT
// JOIN keeps records whose lift row is gone.
constexpr const char* kSelectSql =
    "SELECT r.*, l.object_id AS object_id FROM maintenance_records r "
    "LEFT JOIN lifts l ON l.id = r.lift_id AND l.company_id = r.company_id "
    "WHERE r.company_id = ? AND r.deleted_at IS NULL";
// Unlike the list query, this one also finds soft-deleted rows, so callers must test deleted_at
// themselves, as is_voided and delete_records do.
constexpr const char* kOneSql =
    "SELECT r.*, l.object_id AS object_id FROM maintenance_records r "
    "LEFT JOIN lifts l ON l.id = r.lift_id AND l.company_id = r.company_id "
    "WHERE r.company_id = ? AND r.id = ?";
// A record counts as voided by either sign, its status or its timestamp, so both fragments test
// the two columns together.
constexpr const char* kNotVoidedSql = " AND r.status <> 'voided' AND r.voided_at IS NULL";
constexpr const char* kVoidedOnlySql = " AND (r.status = 'voided' OR r.voided_at IS NOT NULL)";
// The first record of a company gets 1. Later ones raise and read the counter in one statement, so
// two simultaneous creations cannot draw the same number.
constexpr const char* kTakeNumberSql =
    "INSERT INTO maintenance_counters (company_id, last_number) VALUES (?, 1) "
    "ON CONFLICT (company_id) DO UPDATE SET last_number = maintenance_counters.last_number + 1 "
    "RETURNING last_number";
constexpr const char* kSoftDeleteSql =
    "UPDATE maintenance_records SET deleted_at = ?, updated_at = ? WHERE company_id = ? AND id = ?";

// Text that does not parse, or parses to something other than an array, becomes an empty list, so
// one bad row does not fail a whole answer.
json::value parse_list(const std::string& text) {
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return !ec && v.is_array() ? v : json::value(json::array{});
}

json::object record_json(const db::Row& row) {
    json::object o;
    for (const auto& f : kFields) {
        switch (f.kind) {
            case Kind::text:
                o[f.wire] = row.text(f.column);
                break;
            case Kind::opt_text:
                o[f.wire] = db::to_json(row.at(f.column));
                break;
            case Kind::number:
                // The short number leaves as a string: 17 becomes "17".
                o[f.wire] = std::to_string(row.integer(f.column));
                break;
            case Kind::array:
                o[f.wire] = parse_list(row.text(f.column));
                break;
            case Kind::time:
                o[f.wire] = row.is_null(f.column) ? json::value(nullptr)
                                                  : json::value(iso8601(row.integer(f.column)));
                break;
        }
    }
    return o;
}

// A value of the request for one field, read through the body reader and turned into what the
// column stores.
db::Value column_value(const Field& f, const json::value& v) {
    // Wraps the single value in a body of its own, so the usual field checks apply and their
    // errors can carry the wire name.
    const http::Body one(json::object{{f.wire, v}});
    switch (f.kind) {
        case Kind::text:
            return one.text(fields::column_text(f.wire)).value_or("");
        case Kind::opt_text: {
            auto text = one.text(fields::column_text(f.wire));
            return text ? db::Value(*text) : db::Value(nullptr);
        }
        case Kind::array: {
            json::array list;
            for (auto& item : one.texts(http::TextListField{f.wire, 100, 2000}))
                list.emplace_back(item);
            return json::serialize(list);
        }
        case Kind::time: {
            auto ms = one.time(http::TimeField{f.wire});
            return ms ? db::Value(*ms) : db::Value(nullptr);
        }
        case Kind::number: {
            auto n = one.integer(http::IntegerField{f.wire});
            return n ? db::Value(*n) : db::Value(nullptr);
        }
    }
    return nullptr;
}

// A soft-deleted record counts as voided too, so a patch to it is refused with "record voided".
bool is_voided(const db::Row& row) {
    return row.text("status") == "voided" || !row.is_null("voided_at") ||
           !row.is_null("deleted_at");
}

std::string flag(const http::Request& req, const char* name) {
    auto v = req.query(name);
    return v ? *v : std::string();
}

// 404 for another company's or an unknown record, 403 outside the caller's objects.
db::Row require_record(db::Connection& c, const Caller& who, const std::string& id) {
    // The company is part of the lookup, so another company's id looks the same as an unknown one.
    // The object scope is checked after that, on the row found.
    auto row = c.query_one(kOneSql, {who.company_id, id});
    if (!row) throw http::not_found("record not found", "Запись не найдена");
    if (who.object_scope && !who.sees_object(row->text("object_id"))) throw http::forbidden();
    return *row;
}

}  // namespace

// Nothing means the patch may go ahead. Voiding is tested first and overrides the rest; after that
// any status but "completed" leaves the record open to change. `fields` holds the wire names of
// the editable fields sent.
std::optional<std::string> patch_refusal(const std::string& status, bool voided,
                                         const std::optional<std::string>& new_status,
                                         const std::set<std::string>& fields) {
    if (voided || status == "voided") return "record voided";
    if (status != "completed") return std::nullopt;
    if (new_status == "planned") return "cannot return to planned";
    // Closing twice, or touching the report of a closed record, gets its own reason; other fields
    // such as "description" fall to the general one below. A patch without editable fields gives
    // an empty set and passes.
    if (new_status == "completed" || fields.count("report") || fields.count("reportMediaUrls"))
        return "record already closed";
    for (const auto& f : fields)
        if (f != "status") return "only a planned record can be changed";
    return std::nullopt;
}

// Draws a number, builds the column list and inserts. It opens no transaction itself:
// create_record wraps the call in one, so a failed insert also gives the number back.
json::object insert_record(db::Connection& c, std::int64_t now_ms, const std::string& company_id,
                           const json::object& fields) {
    std::string id;
    // An id in `fields` is used if it is a non-empty string; otherwise a random one is made.
    if (auto* v = fields.if_contains("id"); v && v->is_string() && !v->as_string().empty())
        id = std::string(v->as_string());
    else
        id = random_token(12);
    auto number = c.query_one(kTakeNumberSql, {company_id})->integer("last_number");
    std::string columns = "id, company_id, short_id, created_at, updated_at";
    // Columns, marks and values grow in step from here on. Each addition must touch all three, or
    // values end up under the wrong column.
    std::string marks = "?, ?, ?, ?, ?";
    std::vector<db::Value> values{id, company_id, number, now_ms, now_ms};
    auto date_it = fields.if_contains("date");
    std::string date = date_it && date_it->is_string() ? std::string(date_it->as_string()) : "";
    // Without an explicit period it is cut from the date, "2025-06-10" giving "2025-06"; without a
    // date it is stored empty.
    if (!fields.contains("period")) {
        columns += ", period";
        marks += ", ?";
        values.emplace_back(period_of(date));
    }
    for (const auto& f : kFields) {
        // These four already stand in the fixed part of the statement, and naming a column twice
        // would make the insert fail.
        if (std::string_view(f.wire) == "id" || std::string_view(f.wire) == "shortId") continue;
        if (std::string_view(f.wire) == "createdAt" || std::string_view(f.wire) == "updatedAt")
            continue;
        auto* v = fields.if_contains(f.wire);
        if (!v) continue;
        columns += std::string(", ") + f.column;  // names from the fixed table only
        marks += ", ?";
        values.push_back(column_value(f, *v));
    }
    c.execute("INSERT INTO maintenance_records (" + columns + ") VALUES (" + marks + ")", values);
    // Reads the row back, so the answer shows what is stored, including column defaults.
    auto row = c.query_one(kOneSql, {company_id, id});
    return record_json(*row);
}

// One main selector is required and the first present wins: lift_id, then month, then
// planned=true. objectId narrows that choice but is not enough on its own.
json::array list_records(db::Connection& c, const Caller& who, const http::Request& req) {
    std::string sql = kSelectSql;
    // Values are bound by position, so each condition added to the SQL must push its parameters in
    // the same order.
    std::vector<db::Value> params{who.company_id};
    const auto lift_id = flag(req, "lift_id");
    const auto month = flag(req, "month");
    const bool planned = flag(req, "planned") == "true";
    if (!lift_id.empty()) {
        objects::require_lift(c, who, lift_id);
        sql += " AND r.lift_id = ?";
        params.emplace_back(lift_id);
    } else if (!month.empty()) {
        if (!valid_period(month))
            throw http::bad_request("invalid month: YYYY-MM", "Проверьте введенные данные");
        // byPeriod=1 selects by the stored plan month, otherwise the calendar date decides. The
        // two can differ when a record was inserted with a period of its own.
        if (flag(req, "byPeriod") == "1") {
            sql += " AND r.period = ?";
            params.emplace_back(month);
        } else {
            // Both ends are included and compared as text: "2025-06" becomes 2025-06-01 to
            // 2025-06-30.
            sql += " AND r.date >= ? AND r.date <= ?";
            params.emplace_back(first_day(month));
            params.emplace_back(last_day(month));
        }
    } else if (planned) {
        sql += " AND r.status = 'planned'";
    } else {
        throw http::bad_request("invalid query: month, lift_id or planned",
                                "Проверьте введенные данные");
    }
    if (auto object_id = flag(req, "objectId"); !object_id.empty()) {
        objects::require_object(c, who, object_id);
        sql += " AND l.object_id = ?";
        params.emplace_back(object_id);
    }
    // With includeVoided=1 the list holds voided records instead of the others, not both together.
    sql += flag(req, "includeVoided") == "1" ? kVoidedOnlySql : kNotVoidedSql;
    sql += " ORDER BY r.date, r.short_id";
    json::array out;
    for (const auto& row : c.query(sql, params)) {
        // Needed because the month and planned queries cover the whole company; rows outside the
        // caller's objects are dropped here.
        if (who.object_scope && !who.sees_object(row.text("object_id"))) continue;
        out.push_back(record_json(row));
    }
    return out;
}

json::object create_record(Context& ctx, const Caller& who, const json::object& body) {
    auto& c = ctx.conn();
    const http::Body in(body);
    const auto lift_id = in.required_text(fields::lift_id);
    // Existence is checked before access, so an unknown lift gets this 404 with its own text.
    if (!c.query_one("SELECT 1 FROM lifts WHERE company_id = ? AND id = ?",
                     {who.company_id, lift_id}))
        throw http::ApiError(404, "unknown asset", "Лифт не найден");
    objects::require_lift(c, who, lift_id);
    auto date = in.date(fields::date);
    if (!date) throw http::bad_request("invalid date: YYYY-MM-DD", "Укажите дату");
    json::object record{
        {"liftId", lift_id}, {"date", *date}, {"workType", in.required_text(fields::work_type)}};
    for (const char* key : {"liftName", "performerId", "performerName", "description"}) {
        auto text = in.text(fields::column_text(key));
        record[key] = text ? json::value(*text) : json::value(nullptr);
    }
    // liftName is a plain text field, so it is stored as an empty string rather than null.
    if (record.at("liftName").is_null()) record["liftName"] = "";
    // Status and creator come from the server, so values for them in the body have no effect.
    record["status"] = "planned";
    record["creatorId"] = who.user_key();
    record["creatorName"] = who.user_name;
    db::Transaction tx(c);
    auto created = insert_record(c, ctx.clock.now_ms(), who.company_id, record);
    tx.commit();
    return created;
}

// Goes through the body twice. The first pass collects the changed fields and the new status for
// the checks; the second builds the SET list once everything has passed. Keys that are unknown or
// not editable are skipped in both.
json::object update_record(Context& ctx, const Caller& who, const std::string& id,
                           const json::object& body) {
    const auto today = today_of(ctx, who);
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = require_record(c, who, id);
    const http::Body in(body);
    std::set<std::string> changed;
    std::optional<std::string> new_status;
    for (const auto& kv : body) {
        const auto* f = field_by_wire(kv.key());
        if (!f || !f->editable) continue;
        changed.insert(f->wire);
        if (std::string_view(f->wire) == "status") {
            new_status = in.choice(fields::status);
            if (!new_status)
                throw http::bad_request("invalid status: planned or completed",
                                        "Проверьте введенные данные");
        }
    }
    const bool own =
        row.text("creator_id") == who.user_key() || row.text("performer_id") == who.user_key();
    const bool completing_only = new_status == "completed";
    // Three ways in: update.any for any record, update for the record's creator or performer,
    // complete.any when the new status is "completed".
    if (!who.can("maintenance.update.any") && !(who.can("maintenance.update") && own) &&
        !(completing_only && who.can("maintenance.complete.any")))
        throw http::forbidden();
    // Runs after the rights check, so a caller without rights gets 403 and does not learn the
    // record's state from a 409.
    if (auto refusal = patch_refusal(row.text("status"), is_voided(row), new_status, changed))
        throw http::conflict(*refusal, "");
    // A date can be changed but not cleared. The dereference of in.date in the SET loop below
    // depends on this check.
    if (changed.count("date") && !in.date(fields::date))
        throw http::bad_request("invalid date: YYYY-MM-DD", "Укажите дату");
    // The record's present object was checked by require_record; this repeats the checks of
    // creation for the lift it moves to.
    if (changed.count("liftId")) {
        auto lift = in.text(fields::lift_id).value_or("");
        if (lift.empty() || !c.query_one("SELECT 1 FROM lifts WHERE company_id = ? AND id = ?",
                                         {who.company_id, lift}))
            throw http::ApiError(404, "unknown asset", "Лифт не найден");
        objects::require_lift(c, who, lift);
    }
    const auto now = ctx.clock.now_ms();
    std::string sets = "updated_at = ?";
    std::vector<db::Value> values{now};
    for (const auto& kv : body) {
        const auto* f = field_by_wire(kv.key());
        if (!f || !f->editable) continue;
        sets += std::string(", ") + f->column + " = ?";  // names from the fixed table only
        values.push_back(column_value(*f, kv.value()));
        // The period cannot be patched directly, so it has to follow the date here: moving a
        // record to 2025-07-02 also puts it in "2025-07".
        if (std::string_view(f->wire) == "date") {
            sets += ", period = ?";
            values.emplace_back(period_of(*in.date(fields::date)));
        }
    }
    if (new_status == "completed") {
        sets += ", signed_at = ?";
        values.emplace_back(now);
        // Whoever closes a record becomes its performer if none is stored. A patch that names
        // performerId is left alone, as its column is already in the SET list.
        if (row.is_null("performer_id") && !changed.count("performerId")) {
            sets += ", performer_id = ?, performer_name = ?";
            values.emplace_back(who.user_key());
            values.emplace_back(who.user_name);
        }
    }
    // These two fill the WHERE marks, so they must be pushed after all SET values.
    values.emplace_back(who.company_id);
    values.emplace_back(id);
    c.execute("UPDATE maintenance_records SET " + sets + " WHERE company_id = ? AND id = ?",
              values);
    auto fresh = record_json(*c.query_one(kOneSql, {who.company_id, id}));
    // Runs after the UPDATE and inside the same transaction, so the next dates are worked out with
    // the record already closed, and a failure here undoes the closing too.
    if (new_status == "completed")
        refresh_next_dates(c, who, today, load_fleet(c, who, {std::nullopt, row.text("lift_id")}));
    tx.commit();
    return fresh;
}

// Deletes what it may and returns the ids it refused: of three ids with one foreign, two are
// deleted and the answer holds the third. An empty array means that all were deleted.
json::array delete_records(Context& ctx, const Caller& who, const json::object& body) {
    if (!who.can("maintenance.delete.any") && !who.can("maintenance.delete.own"))
        throw http::forbidden();
    const http::Body in(body);
    // The size is checked on the raw array, before the ids are read and looked up one by one.
    if (in.json().contains("ids") && in.json().at("ids").is_array() &&
        in.json().at("ids").as_array().size() > kMaxIdsPerRequest)
        throw http::bad_request("too many records per request (at most 200)",
                                "Слишком много записей за один раз");
    auto& c = ctx.conn();
    json::array refused;
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    for (const auto& id : in.required_ids(fields::record_ids)) {
        auto row = c.query_one(kOneSql, {who.company_id, id});
        // The row test comes first, as the later conditions dereference it. Unknown, already
        // deleted and out-of-scope records are refused alike, and without delete.any so are
        // records the caller did not create.
        const bool allowed =
            row && row->is_null("deleted_at") &&
            (!who.object_scope || who.sees_object(row->text("object_id"))) &&
            (who.can("maintenance.delete.any") || row->text("creator_id") == who.user_key());
        if (!allowed) {
            refused.emplace_back(id);
            continue;
        }
        c.execute(kSoftDeleteSql, {now, now, who.company_id, id});
    }
    tx.commit();
    return refused;
}

}  // namespace orvex::maintenance
