// Key issues: the rows of the key journal, their list, issue, change, return and voiding, the
// return norm and the open issue of a key set that the register shows.
#include <date/date.h>

#include <array>

#include "accounts/company_time.hpp"
#include "http/body.hpp"
#include "http/errors.hpp"
#include "maintenance/key_fields.hpp"
#include "maintenance/keys.hpp"
#include "objects/records.hpp"
#include "objects/register.hpp"

namespace orvex::maintenance {

namespace json = boost::json;
using accounts::Caller;

namespace {

constexpr std::int64_t kHour = 3'600'000;

// Shared by the list, the checks and the rereading, so issue_json finds the same columns
// everywhere. The company is always the first parameter, and callers append their own AND clauses.
// Current labels win over the copies stored with the issue; key_set_state has no such copy and is
// null when the issue has no set or the set is gone.
constexpr const char* kSelectSql =
    "SELECT i.id AS id, i.short_id AS short_id, i.object_id AS object_id, "
    "i.machine_room_id AS machine_room_id, i.room AS room, i.key_set_id AS key_set_id, "
    "i.holder_user_id AS holder_user_id, i.holder_name AS holder_name, "
    "i.holder_org AS holder_org, i.holder_position AS holder_position, i.note AS note, "
    "i.issued_at AS issued_at, i.issued_by_name AS issued_by_name, i.returned_at AS returned_at, "
    "i.received_by_name AS received_by_name, i.voided_at AS voided_at, "
    "i.voided_by_name AS voided_by_name, i.void_reason AS void_reason, "
    "i.exported_at AS exported_at, o.title AS object_title, o.address AS object_address, "
    "COALESCE(mr.label, i.machine_room_label) AS machine_room, "
    "COALESCE(ks.label, i.key_set_label) AS key_set_label, ks.state AS key_set_state "
    "FROM key_issues i "
    "LEFT JOIN objects o ON o.id = i.object_id AND o.company_id = i.company_id "
    "LEFT JOIN machine_rooms mr ON mr.id = i.machine_room_id AND mr.company_id = i.company_id "
    "LEFT JOIN key_sets ks ON ks.id = i.key_set_id AND ks.company_id = i.company_id "
    "WHERE i.company_id = ?";
constexpr const char* kNormSql =
    "SELECT return_norm_hours FROM key_settings WHERE company_id = ?";
constexpr const char* kSetNormSql =
    "INSERT INTO key_settings (company_id, return_norm_hours) VALUES (?, ?) "
    "ON CONFLICT (company_id) DO UPDATE SET return_norm_hours = excluded.return_norm_hours";
// Creates the counter at 1 for a company's first issue and adds one afterwards, in a single
// statement, so two simultaneous issues cannot read the same number.
constexpr const char* kTakeNumberSql =
    "INSERT INTO key_issue_counters (company_id, last_number) VALUES (?, 1) "
    "ON CONFLICT (company_id) DO UPDATE SET last_number = key_issue_counters.last_number + 1 "
    "RETURNING last_number";
constexpr const char* kRoomSql =
    "SELECT id, object_id, label FROM machine_rooms WHERE company_id = ? AND id = ?";
constexpr const char* kKeySetSql =
    "SELECT id, room_id, label, state FROM key_sets WHERE company_id = ? AND id = ?";
// An issue is open while it is neither returned nor voided. Voiding therefore frees the set just
// as a return does.
constexpr const char* kOpenIssueOfSetSql =
    "SELECT id, issued_at FROM key_issues WHERE company_id = ? AND key_set_id = ? "
    "AND returned_at IS NULL AND voided_at IS NULL";
constexpr const char* kMemberSql =
    "SELECT u.full_name AS name FROM memberships m JOIN users u ON u.id = m.user_id "
    "WHERE m.company_id = ? AND m.user_id = ? AND m.status = 'active'";
constexpr const char* kInsertSql =
    "INSERT INTO key_issues (id, company_id, short_id, object_id, machine_room_id, "
    "machine_room_label, room, key_set_id, key_set_label, holder_user_id, holder_name, "
    "holder_org, holder_position, note, issued_at, issued_by_id, issued_by_name, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The object, the number and the issue time and issuer are left out on purpose of an edit: it
// corrects who holds what, not when or by whom it was handed out.
constexpr const char* kUpdateSql =
    "UPDATE key_issues SET machine_room_id = ?, machine_room_label = ?, room = ?, "
    "key_set_id = ?, key_set_label = ?, holder_user_id = ?, holder_name = ?, holder_org = ?, "
    "holder_position = ?, note = ?, updated_at = ? WHERE company_id = ? AND id = ?";
// The conditions on returned_at and voided_at repeat the caller's checks inside the statement, so
// a return that came second cannot overwrite the time and receiver of the first.
constexpr const char* kReturnSql =
    "UPDATE key_issues SET returned_at = ?, received_by_id = ?, received_by_name = ?, "
    "updated_at = ? WHERE company_id = ? AND id = ? AND returned_at IS NULL AND voided_at IS NULL";
// Touches only rows not yet voided, so the first voiding keeps its time, name and reason. A
// returned issue may still be voided.
constexpr const char* kVoidSql =
    "UPDATE key_issues SET voided_at = ?, voided_by_name = ?, void_reason = ?, updated_at = ? "
    "WHERE company_id = ? AND id = ? AND voided_at IS NULL";

json::value opt_json(const db::Row& r, const char* column) {
    auto v = r.opt_text(column);
    return v ? json::value(*v) : json::value(nullptr);
}
json::value time_json(const db::Row& r, const char* column) {
    return r.is_null(column) ? json::value(nullptr) : json::value(iso8601(r.integer(column)));
}

// The row must come from kSelectSql, since every column is looked up by name. A voided issue is
// never outstanding, even if its keys were not returned. The number goes out as a string, times as
// ISO 8601 or null.
json::object issue_json(const db::Row& r) {
    const bool voided = !r.is_null("voided_at");
    const bool outstanding = !voided && r.is_null("returned_at");
    return json::object{
        {"id", r.text("id")},
        {"shortId", std::to_string(r.integer("short_id"))},
        {"objectId", r.text("object_id")},
        {"objectTitle", opt_json(r, "object_title")},
        {"objectAddress", opt_json(r, "object_address")},
        {"machineRoomId", opt_json(r, "machine_room_id")},
        {"machineRoom", opt_json(r, "machine_room")},
        {"room", opt_json(r, "room")},
        {"keySetId", opt_json(r, "key_set_id")},
        {"keySetLabel", opt_json(r, "key_set_label")},
        {"holderUserId", opt_json(r, "holder_user_id")},
        {"holderName", r.text("holder_name")},
        {"holderOrg", opt_json(r, "holder_org")},
        {"holderPosition", opt_json(r, "holder_position")},
        {"note", opt_json(r, "note")},
        {"issuedAt", iso8601(r.integer("issued_at"))},
        {"issuedByName", opt_json(r, "issued_by_name")},
        {"returnedAt", time_json(r, "returned_at")},
        {"receivedByName", opt_json(r, "received_by_name")},
        {"outstanding", outstanding},
        {"voided", voided},
        {"voidedAt", time_json(r, "voided_at")},
        {"voidedByName", opt_json(r, "voided_by_name")},
        {"voidReason", opt_json(r, "void_reason")},
        {"exportedAt", time_json(r, "exported_at")},
    };
}

// Appends "AND <column> IN (...)" for a restricted caller; false when the caller sees nothing.
bool scope_clause(const Caller& who, const char* column, std::string& sql,
                  std::vector<db::Value>& params) {
    // No scope at all means an unrestricted caller, while an empty one means no objects. The
    // second case must stop the query, because IN () is not valid standard SQL. Parameters are
    // appended together with their marks, so call this at the point where the clause belongs among
    // the other filters. The column name goes into the text as it is and has to be a literal from
    // the code.
    if (!who.object_scope) return true;
    if (who.object_scope->empty()) return false;
    std::string marks;
    for (const auto& id : *who.object_scope) {
        marks += marks.empty() ? "?" : ", ?";
        params.emplace_back(id);
    }
    sql += std::string(" AND ") + column + " IN (" + marks + ")";
    return true;
}

// Expects YYYY-MM-DD, cut by fixed positions. Adding the day to sys_days carries over months and
// years: 2024-02-28 gives 2024-02-29, and 2024-12-31 gives 2025-01-01.
std::string next_day(const std::string& day) {
    date::year_month_day ymd{date::year(std::stoi(day.substr(0, 4))),
                             date::month(static_cast<unsigned>(std::stoi(day.substr(5, 2)))),
                             date::day(static_cast<unsigned>(std::stoi(day.substr(8, 2))))};
    return date::format("%F", date::sys_days(ymd) + date::days{1});
}

// The stored issue with the caller's checks: 404 when the company has none, 403 out of scope.
db::Row require_issue(db::Connection& c, const Caller& who, const std::string& id) {
    auto row = c.query_one(std::string(kSelectSql) + " AND i.id = ?", {who.company_id, id});
    if (!row) throw http::not_found("not_found", "Запись не найдена.");
    if (!who.sees_object(row->text("object_id"))) throw http::forbidden();
    return *row;
}

// Reads the joined row back after a write, so the answer shows what is stored, including titles
// and labels. The result is dereferenced unchecked: call it only for an id just inserted or
// already found in the same transaction.
db::Row reread(db::Connection& c, const std::string& company_id, const std::string& id) {
    return *c.query_one(std::string(kSelectSql) + " AND i.id = ?", {company_id, id});
}

// The request as it travels from read_issue through the checks to the insert or update. The two
// labels are copies taken at that moment, which keep the journal readable after a room or set is
// removed.
struct IssueInput {
    std::string object_id;
    std::optional<std::string> room, machine_room_id, key_set_id, holder_user_id;
    std::string holder_name;
    std::optional<std::string> holder_org, holder_position, note;
    // Filled by the checks.
    std::optional<std::string> machine_room_label, key_set_label;
};

// Leaves holder_name empty: callers read it themselves after checking the object or the stored
// issue, so those errors are reported before a missing name.
IssueInput read_issue(const http::Body& body) {
    IssueInput in;
    in.object_id = body.required_text(key_fields::object_id);
    in.room = body.text(key_fields::room);
    in.machine_room_id = body.text(key_fields::machine_room_id);
    in.key_set_id = body.text(key_fields::key_set_id);
    in.holder_user_id = body.text(key_fields::holder_user_id);
    in.holder_org = body.text(key_fields::holder_org);
    in.holder_position = body.text(key_fields::holder_position);
    in.note = body.text(key_fields::note);
    return in;
}

// The room belongs to the object, the set to the room; a set newly taken must be active and free
// (`own_issue`: the edited issue, whose own set stays its own).
void check_place(db::Connection& c, const std::string& company_id, IssueInput& in,
                 bool set_changed, const std::optional<std::string>& own_issue) {
    // Without a machine room the label stays unset and is stored as null; the free-text room is
    // not checked.
    if (in.machine_room_id) {
        auto room = c.query_one(kRoomSql, {company_id, *in.machine_room_id});
        if (!room || room->text("object_id") != in.object_id)
            throw http::invalid_field("machineRoomId", "Помещение не относится к этому объекту.");
        in.machine_room_label = room->text("label");
    }
    // A set is optional, but once given it needs its machine room, since that is what it is
    // matched against.
    if (!in.key_set_id) return;
    if (!in.machine_room_id)
        throw http::invalid_field("machineRoomId", "Выберите машинное помещение.");
    auto set = c.query_one(kKeySetSql, {company_id, *in.key_set_id});
    if (!set || set->text("room_id") != *in.machine_room_id)
        throw http::invalid_field("keySetId", "Комплект не относится к этому помещению.");
    in.key_set_label = set->text("label");
    // An edit that keeps its set stops here, so the note or holder can still be corrected after
    // the set has gone out of use.
    if (!set_changed) return;
    if (set->text("state") != "active")
        throw http::conflict("key_set_unavailable", "Комплект не в обороте.");
    // Gives the ordinary refusal early. Two requests can still pass it together, which
    // guarding_the_set catches at the write.
    auto open = c.query_one(kOpenIssueOfSetSql, {company_id, *in.key_set_id});
    if (open && (!own_issue || open->text("id") != *own_issue))
        throw http::conflict("key_set_issued", "Комплект уже выдан.");
}

// The id arrives as text while memberships hold numbers. "12abc" parses as 12 but uses 2 of 5
// characters and is turned into 0; text without digits and overflowing numbers throw and also end
// as 0. All of these get the same answer as a person who is not an active member.
void check_member(db::Connection& c, const std::string& company_id, const std::string& user_id) {
    std::int64_t id = 0;
    try {
        std::size_t used = 0;
        id = std::stoll(user_id, &used);
        if (used != user_id.size()) id = 0;
    } catch (const std::exception&) {
        id = 0;
    }
    if (id <= 0 || !c.query_one(kMemberSql, {company_id, id}))
        throw http::invalid_field("holderUserId", "Сотрудник не найден в компании.");
}

db::Value opt(const std::optional<std::string>& s) {
    return s ? db::Value(*s) : db::Value(nullptr);
}

// Two issues of one set at the same moment: the index keeps one, the other is told so.
template <class F>
void guarding_the_set(F&& write) {
    try {
        write();
    } catch (const db::Error& e) {
        if (e.unique()) throw http::conflict("key_set_issued", "Комплект уже выдан.");
        throw;
    }
}

}  // namespace

// Counts whole hours and drops the rest: 30 hours 59 minutes give 30. An issue time at or after
// now gives 0, never a negative number.
std::int64_t key_hours_on_hand(std::int64_t issued_at_ms, std::int64_t now_ms) {
    return now_ms > issued_at_ms ? (now_ms - issued_at_ms) / kHour : 0;
}

// The comparison is strict and works on whole hours. With a norm of 24, a set out for 24 hours 59
// minutes is not yet overdue, at 25 hours it is. A norm of 0 or less means nothing is ever
// overdue.
bool key_issue_overdue(std::int64_t issued_at_ms, std::int64_t now_ms, std::int64_t norm_hours) {
    return norm_hours > 0 && key_hours_on_hand(issued_at_ms, now_ms) > norm_hours;
}

// A company that has never set its norm has no row and gets the default.
std::int64_t return_norm_hours(db::Connection& c, const std::string& company_id) {
    auto row = c.query_one(kNormSql, {company_id});
    return row ? row->integer("return_norm_hours") : kDefaultReturnNormHours;
}

void set_return_norm_hours(db::Connection& c, const std::string& company_id, std::int64_t hours) {
    c.execute(kSetNormSql, {company_id, hours});
}

// Builds the query step by step, each filter adding its clause and parameter together; the marks
// are positional, so the two must stay in step. The norm is read first because it is returned even
// with an empty list.
json::object list_key_issues(Context& ctx, const Caller& who, const KeyIssueFilter& f) {
    auto& c = ctx.conn();
    std::string sql = kSelectSql;
    std::vector<db::Value> params{who.company_id};
    json::array records;
    const auto norm = return_norm_hours(c, who.company_id);
    if (f.object_id) {
        objects::require_object(c, who, *f.object_id);  // 404 foreign, 403 out of scope
        sql += " AND i.object_id = ?";
        params.emplace_back(*f.object_id);
    }
    // A caller with an empty scope gets an ordinary empty answer and not an error.
    if (!scope_clause(who, "i.object_id", sql, params))
        return json::object{{"records", std::move(records)}, {"returnNormHours", norm}};
    const auto zone = accounts::company_time_zone(c, who.company_id);
    if (f.from) {
        sql += " AND i.issued_at >= ?";
        params.emplace_back(accounts::local_day_start(*f.from, zone).value_or(0));
    }
    // The end day is included whole by stopping before the start of the next one: 2024-03-31 means
    // issued before local midnight opening 2024-04-01. Adding 24 hours instead would miss on days
    // when the clocks change.
    if (f.to) {
        sql += " AND i.issued_at < ?";
        params.emplace_back(accounts::local_day_start(next_day(*f.to), zone).value_or(0));
    }
    // Outstanding already excludes voided rows, so include_voided has no effect together with it.
    if (f.outstanding) sql += " AND i.returned_at IS NULL AND i.voided_at IS NULL";
    if (!f.include_voided) sql += " AND i.voided_at IS NULL";
    // The id settles equal issue times; without it, rows could repeat or vanish between pages.
    sql += " ORDER BY i.issued_at DESC, i.id DESC LIMIT ? OFFSET ?";
    params.emplace_back(f.limit);
    params.emplace_back(f.offset);
    for (const auto& r : c.query(sql, params)) records.push_back(issue_json(r));
    return json::object{{"records", std::move(records)}, {"returnNormHours", norm}};
}

// Checks, numbering, insert and rereading share one transaction, and nothing is kept unless the
// commit is reached.
json::object create_key_issue(Context& ctx, const Caller& who, const json::object& object) {
    const http::Body body(object);
    auto& c = ctx.conn();
    auto in = read_issue(body);
    db::Transaction tx(c);
    objects::require_object(c, who, in.object_id);
    in.holder_name = body.required_text(key_fields::holder_name);
    // A new issue always takes its set anew, so the set must be active and free, and there is no
    // own issue to except.
    check_place(c, who.company_id, in, true, std::nullopt);
    if (in.holder_user_id) check_member(c, who.company_id, *in.holder_user_id);
    const auto id = objects::new_id();
    const auto now = ctx.clock.now_ms();
    // Taken only after the checks have passed, and inside the transaction, so a refused request
    // does not use up a number.
    const auto number = c.query_one(kTakeNumberSql, {who.company_id})->integer("last_number");
    guarding_the_set([&] {
        c.execute(kInsertSql,
                  {id, who.company_id, number, in.object_id, opt(in.machine_room_id),
                   opt(in.machine_room_label), opt(in.room), opt(in.key_set_id),
                   opt(in.key_set_label), opt(in.holder_user_id), in.holder_name,
                   opt(in.holder_org), opt(in.holder_position), opt(in.note), now,
                   who.user_key(), who.user_name, now, now});
    });
    auto answer = issue_json(reread(c, who.company_id, id));
    tx.commit();
    // Announced after the commit, so whoever rereads the journal on this signal finds the new row.
    ctx.publish_change(who.company_id, "keys");
    return answer;
}

// Only an open issue can be edited, and the request replaces the editable fields as a whole: an
// optional field left out is cleared. The employee is the exception and is kept when the request
// does not mention it.
json::object update_key_issue(Context& ctx, const Caller& who, const std::string& id,
                              const json::object& object) {
    const http::Body body(object);
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto stored = require_issue(c, who, id);
    // Voiding is tested before the return, so an issue that is both is reported as voided.
    if (!stored.is_null("voided_at"))
        throw http::conflict("not_outstanding", "Запись аннулирована: изменить ее нельзя.");
    if (!stored.is_null("returned_at"))
        throw http::conflict("not_outstanding", "Ключи возвращены: запись изменить нельзя.");
    auto in = read_issue(body);
    if (in.object_id != stored.text("object_id"))
        throw http::invalid_field("objectId", "Объект выдачи изменить нельзя.");
    in.holder_name = body.required_text(key_fields::holder_name);
    const auto stored_set = stored.opt_text("key_set_id");
    // Both sides are optional, so setting a set where there was none, or swapping it, counts as a
    // change and brings the full check.
    check_place(c, who.company_id, in, in.key_set_id != stored_set, id);
    const auto stored_user = stored.opt_text("holder_user_id");
    if (!body.has("holderUserId")) in.holder_user_id = stored_user;
    // An unchanged employee is not checked again; otherwise the issue of someone who has since
    // left the company could no longer be corrected.
    if (in.holder_user_id && in.holder_user_id != stored_user)
        check_member(c, who.company_id, *in.holder_user_id);
    guarding_the_set([&] {
        c.execute(kUpdateSql,
                  {opt(in.machine_room_id), opt(in.machine_room_label), opt(in.room),
                   opt(in.key_set_id), opt(in.key_set_label), opt(in.holder_user_id),
                   in.holder_name, opt(in.holder_org), opt(in.holder_position), opt(in.note),
                   ctx.clock.now_ms(), who.company_id, id});
    });
    auto answer = issue_json(reread(c, who.company_id, id));
    tx.commit();
    ctx.publish_change(who.company_id, "keys");
    return answer;
}

// Closes an open issue, with the caller recorded as the receiver. The set is free again from then
// on, because only issues without a return time count as open.
json::object return_key_issue(Context& ctx, const Caller& who, const std::string& id) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto stored = require_issue(c, who, id);
    if (!stored.is_null("voided_at"))
        throw http::conflict("not_outstanding", "Запись аннулирована.");
    if (!stored.is_null("returned_at"))
        throw http::conflict("not_outstanding", "Ключи уже возвращены.");
    // An issue without a set has no state; it falls back to an empty string and can be returned
    // normally.
    if (stored.opt_text("key_set_state").value_or("") == "lost")
        throw http::conflict("key_set_lost",
                             "Комплект утерян. Выдача не закрывается обычным возвратом.");
    const auto now = ctx.clock.now_ms();
    c.execute(kReturnSql, {now, who.user_key(), who.user_name, now, who.company_id, id});
    auto answer = issue_json(reread(c, who.company_id, id));
    tx.commit();
    ctx.publish_change(who.company_id, "keys");
    return answer;
}

// Voids the whole selection or nothing: the commit comes after the loop, so an unknown or
// out-of-scope id stops everything before it is kept. One time is used for all rows.
json::object void_key_issues(Context& ctx, const Caller& who, const json::object& object) {
    const http::Body body(object);
    auto ids = body.required_ids(key_fields::ids);
    auto reason = body.required_text(key_fields::reason);
    auto& c = ctx.conn();
    db::Transaction tx(c);
    const auto now = ctx.clock.now_ms();
    json::array records;
    for (const auto& id : ids) {
        require_issue(c, who, id);
        // An id that is already voided changes nothing here and is answered with its earlier
        // reason.
        c.execute(kVoidSql, {now, who.user_name, reason, now, who.company_id, id});
        records.push_back(issue_json(reread(c, who.company_id, id)));
    }
    tx.commit();
    ctx.publish_change(who.company_id, "keys");
    return json::object{{"ok", true}, {"records", std::move(records)}};
}

// Gives null when the set is not handed out. The norm is read only when there is an open issue to
// measure against it.
json::value open_key_issue(db::Connection& c, std::int64_t now_ms, const std::string& company_id,
                           const std::string& key_set_id) {
    auto open = c.query_one(kOpenIssueOfSetSql, {company_id, key_set_id});
    if (!open) return nullptr;
    const bool overdue =
        key_issue_overdue(open->integer("issued_at"), now_ms, return_norm_hours(c, company_id));
    return json::object{{"id", open->text("id")}, {"overdue", overdue}};
}

// Returns bare issue times from from_ms on, inclusive and without voided issues, in no promised
// order. An object outside the caller's scope gives an empty result and no error, since there is
// only the scope clause here and no require_object.
std::vector<std::int64_t> key_journal_times(db::Connection& c, const Caller& who,
                                            std::int64_t from_ms,
                                            const std::optional<std::string>& object_id) {
    std::string sql =
        "SELECT issued_at FROM key_issues WHERE company_id = ? AND voided_at IS NULL AND "
        "issued_at >= ?";
    std::vector<db::Value> params{who.company_id, from_ms};
    if (object_id) {
        sql += " AND object_id = ?";
        params.emplace_back(*object_id);
    }
    std::vector<std::int64_t> out;
    if (!scope_clause(who, "object_id", sql, params)) return out;
    for (const auto& r : c.query(sql, params)) out.push_back(r.integer("issued_at"));
    return out;
}

}  // namespace orvex::maintenance
