/*
 * Creates, reads, changes and removes the tickets of one company and renders them as JSON. The
 * kFields table ties JSON keys to columns: column_value goes from request to column, ticket_json
 * from row to answer. The operations for callers open a transaction, check rights and object
 * scope, write, commit and only then publish the change, so a listener that reads again finds the
 * new state. Stamps and ticket numbers come from one counter row per company, which makes
 * concurrent writers of a company wait for each other. A removed ticket leaves a tombstone, which
 * also keeps its id from being used again.
 */
#include "tickets/tickets.hpp"
#include "tickets/columns.hpp"
#include "tickets/lifecycle.hpp"

#include "http/errors.hpp"
#include "objects/register.hpp"
#include "http/body.hpp"
#include "tickets/fields.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace orvex::tickets {

namespace json = boost::json;
using http::ApiError;

namespace {

// Gives a pointer into the static kFields table, or null for a key that is no ticket field;
// update_ticket relies on the null to skip unknown keys.
const Field* field_by_wire(std::string_view wire) {
    for (const auto& f : kFields)
        if (wire == f.wire) return &f;
    return nullptr;
}

// The statuses known_status accepts. A new one also needs a line in status_label, or its timeline
// events get the generic title.
constexpr std::array kStatuses{"proposed", "new",       "in_progress",
                               "waiting",  "completed", "archived"};

// Title of a status change in the timeline when the client sent none of its own.
const char* status_label(const std::string& status) {
    if (status == "proposed") return "На проверку";
    if (status == "new") return "Новая";
    if (status == "in_progress") return "В работе";
    if (status == "waiting") return "Ожидание";
    if (status == "completed") return "Выполнена";
    if (status == "archived") return "В архиве";
    return "Изменен статус";
}

// Reads a stored list without failing the request: empty text, broken JSON and JSON that is not an
// array all give an empty list.
json::value parse_array(const std::string& text) {
    if (text.empty()) return json::array{};
    boost::system::error_code ec;
    auto v = json::parse(text, ec);
    return !ec && v.is_array() ? v : json::value(json::array{});
}

// A value of the request for one field, checked and turned into what the column stores.
db::Value column_value(const Field& f, const json::value& v) {
    // Wrapping the value in a one-key body lets it pass the same http::Body checks as a whole
    // request, with errors that name the field.
    const http::Body one(json::object{{f.wire, v}});
    switch (f.kind) {
        case Kind::text:
            // A text column gets an empty string when there is no value; the optional kinds below
            // store null instead.
            return one.text(fields::column_text(f.wire)).value_or("");
        case Kind::opt_text:
            if (auto text = one.text(fields::column_text(f.wire))) return *text;
            return nullptr;
        case Kind::time:
        case Kind::opt_time:
            if (auto ms = one.time(fields::column_time(f.wire))) return *ms;
            return nullptr;
        // Null clears the list and is stored as "[]", so the column holds a list either way. Items
        // may be strings or objects; a number, for example, is refused.
        case Kind::array: {
            if (v.is_null()) return std::string("[]");
            if (!v.is_array()) one.fail(f.wire, "Передайте список.");
            for (const auto& item : v.as_array())
                if (!item.is_string() && !item.is_object())
                    one.fail(f.wire, "Передайте список файлов.");
            // The list is stored as serialized text, the form TicketWriter::append_array can copy
            // to an answer without building a tree.
            return json::serialize(v);
        }
    }
    return nullptr;
}

// The next change stamp of the company: milliseconds of now, but always above the last one,
// so the order of changes is strict even when the clock stands still or steps back.
std::int64_t next_stamp(db::Connection& c, const std::string& company, std::int64_t now_ms) {
    // Makes sure the counter row exists, since the UPDATE below must find one for its RETURNING
    // row. With last_stamp 1000, a clock at 1500 gives 1500, while a clock at 1000 or 900 gives
    // 1001.
    c.execute(
        "INSERT INTO ticket_counters (company_id) VALUES (?) ON CONFLICT (company_id) DO NOTHING",
        {company});
    // The row stays locked by the writing transaction, so stamps commit in their order.
    return c
        .query_one(
            "UPDATE ticket_counters SET last_stamp = CASE WHEN ? > last_stamp + 1 THEN ? ELSE "
            "last_stamp + 1 END WHERE company_id = ? RETURNING last_stamp",
            {now_ms, now_ms, company})
        ->integer("last_stamp");
}

// The `updatedAt` of a change: now, but always after the stored one. It is the token a client
// guards its next change with, so a change must never give it back unchanged: not for a change
// in the same millisecond as the one before, nor after the clock stepped back.
std::int64_t next_updated_at(const db::Row& row, std::int64_t now_ms) {
    // With a stored value of 1000, a clock at 1000 or 990 gives 1001 and a clock at 2000 gives
    // 2000.
    return std::max(now_ms, row.integer("updated_at") + 1);
}

// Takes the next short number of the company. It must run inside the transaction that writes the
// ticket: the UPDATE locks the counter row, so the SELECT after it reads this caller's own number
// and not that of a concurrent creation.
std::int64_t take_number(db::Connection& c, const std::string& company) {
    c.execute(
        "INSERT INTO ticket_counters (company_id) VALUES (?) ON CONFLICT (company_id) DO NOTHING",
        {company});
    c.execute("UPDATE ticket_counters SET last_number = last_number + 1 WHERE company_id = ?",
              {company});
    return c.query_one("SELECT last_number FROM ticket_counters WHERE company_id = ?", {company})
        ->integer("last_number");
}

// The ticket's object must be one of the company's and the lift one of that object's.
void check_object_and_lift(db::Connection& c, const Caller& who, const std::string& object_id,
                           const std::optional<std::string>& lift_id) {
    // Scope comes before existence, so a caller without access gets the same answer whether or not
    // the object exists.
    if (!who.sees_object(object_id))
        throw http::forbidden("object_forbidden", "Нет доступа к объекту.");
    if (!objects::object_exists(c, who.company_id, object_id))
        throw http::invalid_field("objectId", "Объект не найден.");
    // A missing or empty lift id means a ticket without a lift and passes.
    if (lift_id && !lift_id->empty() && !objects::lift_on_object(c, *lift_id, object_id))
        throw http::invalid_field("liftId", "Лифт не найден у этого объекта.");
}

json::object timeline_event(const std::string& type, const std::string& title, std::int64_t at,
                            const std::string& actor) {
    // Title and actor are left out when empty, so readers of the timeline must expect events
    // without these keys.
    json::object e{{"id", random_token(9)}, {"type", type}, {"timestamp", iso8601(at)}};
    if (!title.empty()) e["title"] = title;
    if (!actor.empty()) e["actor"] = actor;
    return e;
}

std::optional<db::Row> load_row(db::Connection& c, const std::string& company,
                                const std::string& id) {
    // The company is part of the condition, so an id of another company looks the same as one that
    // does not exist.
    return c.query_one("SELECT * FROM tickets WHERE id = ? AND company_id = ?", {id, company});
}

std::string lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

}  // namespace

// Object scope applies to everybody; callers limited to their own tickets must also be the creator
// or the assigned engineer. Either match is enough, so an engineer sees tickets that others
// created.
bool sees_ticket(const Caller& who, const db::Row& row) {
    if (!who.sees_object(row.text("object_id"))) return false;
    if (!own_only(who)) return true;
    return row.opt_text("creator_id").value_or("") == who.user_key() ||
           row.opt_text("assigned_mechanic_id").value_or("") == who.user_key();
}

// Values other than the old spelling pass through unchanged, known or not, so request input still
// has to go through known_status afterwards.
std::string normalize_status(std::string status) {
    return status == "inProgress" ? std::string("in_progress") : status;
}

bool known_status(const std::string& status) {
    return std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end();
}

// Checks the shape only: 36 characters, dashes at positions 8, 13, 18 and 23, hex digits
// elsewhere. Both letter cases and any version digit pass, which is why create_ticket lowers the
// id first.
bool is_uuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// Builds the answer from a full row, so the query must select every column named in kFields. The
// order of keys matters too: erasing "fieldStage" moves the last key into its place, and
// TicketWriter::append imitates exactly that, so a change here needs the same change there.
json::object ticket_json(const db::Row& row) {
    json::object o;
    o["id"] = row.text("id");
    // The number goes out as a string, 42 as "42".
    o["shortId"] = std::to_string(row.integer("short_number"));
    for (const auto& f : kFields) {
        switch (f.kind) {
            case Kind::text:
                o[f.wire] = row.text(f.column);
                break;
            case Kind::opt_text:
                if (auto v = row.opt_text(f.column))
                    o[f.wire] = *v;
                else
                    o[f.wire] = nullptr;
                break;
            case Kind::time:
            case Kind::opt_time:
                if (auto v = row.opt_integer(f.column))
                    o[f.wire] = iso8601(*v);
                else
                    o[f.wire] = nullptr;
                break;
            case Kind::array:
                o[f.wire] = parse_array(row.text(f.column));
                break;
        }
    }
    // A field stage belongs only to tickets in progress.
    if (o["fieldStage"].is_null()) o.erase("fieldStage");
    return o;
}

std::optional<json::object> find_ticket(db::Connection& c, const Caller& who,
                                        const std::string& id) {
    auto row = load_row(c, who.company_id, id);
    // Missing and out of scope give the same empty result, so the caller cannot tell them apart.
    if (!row || !sees_ticket(who, *row)) return std::nullopt;
    return ticket_json(*row);
}

// Writes the row as given and checks neither rights, nor object, nor whether the status is known;
// that is up to the caller. Keys of `fields` that are not in kFields are ignored.
json::object insert_ticket(db::Connection& c, std::int64_t now_ms, const std::string& company_id,
                           const std::string& id, const json::object& fields) {
    // Column names, marks and values grow in step: the six fixed columns here match the first six
    // entries of `values`, and each field added below appends to all three.
    std::string columns = "id, company_id, short_number, created_at, updated_at, change_stamp";
    std::string marks = "?, ?, ?, ?, ?, ?";
    // The counters' rows stay locked until the row that takes their values commits.
    db::Transaction tx(c);
    auto number = take_number(c, company_id);
    auto stamp = next_stamp(c, company_id, now_ms);
    // A "createdAt" in the fields sets the creation time, for instance for seeded tickets in the
    // past. One that is not a string or does not parse falls back to now.
    std::int64_t created = now_ms;
    if (auto it = fields.find("createdAt"); it != fields.end() && it->value().is_string())
        created = parse_iso8601(std::string(it->value().as_string())).value_or(now_ms);
    std::vector<db::Value> values{id, company_id, number, created, now_ms, stamp};
    for (const auto& f : kFields) {
        // Both columns are already in the fixed part; adding them again would name a column twice
        // in the INSERT.
        if (std::string_view(f.column) == "created_at" ||
            std::string_view(f.column) == "updated_at")
            continue;
        auto it = fields.find(f.wire);
        if (it == fields.end()) continue;
        columns += std::string(", ") + f.column;
        marks += ", ?";
        json::value v = it->value();
        if (std::string_view(f.wire) == "status" && v.is_string())
            v = normalize_status(std::string(v.as_string()));
        values.push_back(column_value(f, v));
    }
    c.execute("INSERT INTO tickets (" + columns + ") VALUES (" + marks + ")", values);
    // Reads the row back, so the answer also shows columns that `fields` did not mention as the
    // database filled them.
    auto out = ticket_json(*load_row(c, company_id, id));
    tx.commit();
    return out;
}

CreateResult create_ticket(Context& ctx, const Caller& who, const json::object& body,
                           const std::string& idempotency_key) {
    if (!who.can("tickets.create")) throw http::forbidden();
    const http::Body in(body);
    auto body_id = in.text(fields::id);
    std::string id;
    // As soon as either the header or the body id is present, both must be there and equal. The
    // comparison comes before lowering, so the two must agree in letter case as well.
    if (!idempotency_key.empty() || body_id) {
        if (!body_id || *body_id != idempotency_key)
            throw http::bad_request("idempotency_mismatch",
                                    "The ticket id must equal the Idempotency-Key header.");
        // Lookup and storage use the lower-case form, so a repeat in other letter case finds the
        // same ticket.
        id = lower(*body_id);
        if (!is_uuid(id)) in.fail("id", "Идентификатор заявки должен быть UUID.");
    } else {
        // A plain creation without a key: the server makes the id.
        unsigned char raw[16];
        randombytes_buf(raw, sizeof raw);
        // Sets the version and variant bits of a random (version 4) UUID: a byte 0xAB becomes 0x4B
        // here, and 0xFF becomes 0xBF in the next line.
        raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
        raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
        static const char* hex = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            // Dashes before bytes 4, 6, 8 and 10 fall on positions 8, 13, 18 and 23, where is_uuid
            // expects them.
            if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
            id += hex[raw[i] >> 4];
            id += hex[raw[i] & 0x0f];
        }
    }

    auto& c = ctx.conn();
    db::Transaction tx(c);
    // The lookup comes before the checks of the required fields and of the object: a repeat gets
    // the stored ticket as it is now, whatever else its body holds, and nothing is written or
    // published. It spans all companies because the id is looked up alone.
    if (auto existing = c.query_one("SELECT company_id FROM tickets WHERE id = ?", {id})) {
        // Another company's id is refused the same way as a malformed one: nothing about it leaks.
        if (existing->text("company_id") != who.company_id)
            throw http::conflict("id_unavailable", "This ticket id cannot be used.");
        auto row = load_row(c, who.company_id, id);
        if (!sees_ticket(who, *row))
            throw http::conflict("id_unavailable", "This ticket id cannot be used.");
        // `created` is false, which lets the caller tell a repeat from a new ticket.
        return {ticket_json(*row), false};
    }
    // A late repeat of a creation must not bring back a ticket that was deleted or rejected in the
    // meantime. This holds while the tombstone exists; remove_row clears old ones.
    if (c.query_one("SELECT 1 FROM ticket_tombstones WHERE ticket_id = ?", {id}))
        throw http::conflict("id_unavailable", "This ticket id cannot be used.");

    // Called for their checks as much as for their values: the two results below are dropped,
    // since the fields are copied from the body later.
    auto object_id = in.required_text(fields::object_id);
    auto lift_id = in.text(fields::lift_id);
    in.required_text(fields::description);
    in.required_text(fields::ticket_type);
    check_object_and_lift(c, who, object_id, lift_id);

    auto now = ctx.clock.now_ms();
    json::object fields;
    // Only these keys are taken from the body. Status, source and creator are set by the server
    // below, so a client sending them has no effect.
    for (const char* name :
         {"objectId", "objectName", "liftId", "liftName", "liftNumber", "entrance", "description",
          "ticketType", "assignedMechanicId", "assignedMechanicName", "eventTime"}) {
        if (auto it = body.find(name); it != body.end()) fields[name] = it->value();
    }
    // An empty engineer id means nobody is assigned and is stored as null.
    if (auto it = fields.find("assignedMechanicId");
        it != fields.end() && it->value().is_string() && it->value().as_string().empty())
        fields["assignedMechanicId"] = nullptr;
    fields["status"] = "new";
    fields["source"] = "manual";
    fields["creatorId"] = who.user_key();
    fields["creatorName"] =
        who.user_name.empty() ? json::value(nullptr) : json::value(who.user_name);
    auto ticket = insert_ticket(c, now, who.company_id, id, fields);
    json::array timeline{timeline_event("created", "", now, who.user_name)};
    c.execute("UPDATE tickets SET timeline = ? WHERE id = ?", {json::serialize(timeline), id});
    tx.commit();
    // The ticket was rendered before the timeline was written, so the answer needs the new list
    // put in by hand.
    ticket["timeline"] = timeline;
    ctx.publish_change(who.company_id, "tickets");
    return {ticket, true};
}

json::object update_ticket(Context& ctx, const Caller& who, const std::string& id,
                           const json::object& body) {
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees_ticket(who, *row))
        throw http::not_found("ticket_not_found", "Заявка не найдена.");

    const http::Body in(body);
    // The token is optional: without it the change applies to whatever is stored. With it the
    // milliseconds must match exactly, so a client holding 1000 is refused once the row says 1001.
    if (auto ms = in.time(fields::expected_updated_at)) {
        if (*ms != row->integer("updated_at"))
            throw http::conflict("ticket_changed", "Заявка уже изменена. Обновите ее и повторите.");
    }
    lifecycle::authorize_update(who, *row, body);

    const auto current_status = row->text("status");
    // Three ways to be allowed a change: the right to update any ticket, being its engineer, or
    // accepting a new one. `mine` reads the stored engineer, so naming oneself in the body does
    // not count here.
    const bool manager = who.can("tickets.update.any");
    const bool mine = row->opt_text("assigned_mechanic_id").value_or("") == who.user_key();
    // Fields a ticket cannot be without: a null would store an empty value that no screen or
    // transition can repair (and a null status none of the lifecycle could finish).
    for (const char* key : {"status", "ticketType", "objectId", "objectName"}) {
        auto it = body.find(key);
        if (it != body.end() &&
            (it->value().is_null() || (it->value().is_string() && it->value().as_string().empty())))
            in.fail(key, "Поле не может быть пустым.");
    }
    std::optional<std::string> new_status;
    if (auto s = in.text(fields::status)) {
        // Normalized before the check, so "inProgress" from older clients is known too.
        new_status = normalize_status(*s);
        if (!known_status(*new_status)) in.fail("status", "Неизвестный статус заявки.");
    }
    // Accepting a new ticket: "in_progress" with oneself as the engineer.
    const bool accepting = current_status == "new" && new_status == "in_progress" &&
                           in.text(fields::mechanic_id).value_or("") == who.user_key() &&
                           who.can("tickets.action.accept");
    if (!manager && !mine && !accepting) throw http::forbidden();
    // Without the manager's right the object and lift are fixed. The ticket type is open to the
    // assigned engineer, but not to someone who is only just accepting the ticket.
    if (!manager) {
        for (const char* key :
             {"objectId", "objectName", "liftId", "liftName", "liftNumber", "ticketType"}) {
            if (body.contains(key) && !(std::string_view(key) == "ticketType" && mine))
                throw http::forbidden("forbidden", "Недостаточно прав для этого действия.");
        }
    }

    std::string sets;
    std::vector<db::Value> values;
    // Unknown and non-editable keys are skipped without an error. Column names come from kFields
    // and not from the request; each "?" added to `sets` needs its value pushed in the same order.
    for (const auto& [key, value] : body) {
        const Field* f = field_by_wire(key);
        if (!f || !f->editable) continue;
        json::value v = value;
        // `new_status` is set here: the key is in the body, and null or empty was refused above.
        if (std::string_view(f->wire) == "status") v = *new_status;
        if (std::string_view(f->wire) == "assignedMechanicId" && v.is_string() &&
            v.as_string().empty())
            v = nullptr;
        sets += std::string(sets.empty() ? "" : ", ") + f->column + " = ?";
        values.push_back(column_value(*f, v));
    }
    // Object and lift are checked as a pair, with the stored value standing in for the one not
    // sent. Moving a ticket to another object alone is therefore refused while its stored lift
    // belongs to the old one; the client has to send both.
    if (body.contains("objectId") || body.contains("liftId")) {
        auto object_id = body.contains("objectId") ? in.required_text(fields::object_id)
                                                   : row->text("object_id");
        auto lift_id =
            body.contains("liftId") ? in.text(fields::lift_id) : row->opt_text("lift_id");
        check_object_and_lift(c, who, object_id, lift_id);
    }

    auto now = ctx.clock.now_ms();
    auto timeline = parse_array(row->text("timeline")).as_array();
    auto title = in.text(fields::timeline_title).value_or("");
    if (new_status && *new_status != current_status) {
        // Only the first start of work sets the acceptance time; a return to "in_progress" keeps
        // it. A time sent by the client is already in `sets`, and a second assignment would name
        // the column twice.
        if (*new_status == "in_progress" && row->is_null("accepted_at") &&
            !body.contains("acceptedAt")) {
            sets += std::string(sets.empty() ? "" : ", ") + "accepted_at = ?";
            values.push_back(now);
        }
        // Back from the archive is no new completion: the completion time stays the first one.
        timeline.push_back(*new_status == "completed" && current_status != "archived"
                               ? timeline_event("completed", title, now, who.user_name)
                               : timeline_event("statusChanged",
                                                title.empty() ? status_label(*new_status) : title,
                                                now, who.user_name));
    } else if (!title.empty()) {
        // A title without a change of status still leaves an event, so a client can record a step
        // that keeps the status.
        timeline.push_back(timeline_event("statusChanged", title, now, who.user_name));
    }
    // Recorded only for a different, non-empty engineer: sending the same one again or clearing
    // the field adds no event.
    if (auto mech = in.text(fields::mechanic_id);
        mech && !mech->empty() && *mech != row->opt_text("assigned_mechanic_id").value_or("")) {
        timeline.push_back(timeline_event(
            "mechanicAssigned", in.text(fields::mechanic_name).value_or(""), now, who.user_name));
    }
    // Locks the company's counter row until commit, so other writers of the company wait from here
    // on.
    auto stamp = next_stamp(c, who.company_id, now);
    // Written even when no editable field was sent: such a request still moves `updatedAt` and the
    // stamp. The separator depends on `sets` because it may be empty at this point.
    sets +=
        std::string(sets.empty() ? "" : ", ") + "timeline = ?, updated_at = ?, change_stamp = ?";
    values.push_back(json::serialize(timeline));
    values.push_back(next_updated_at(*row, now));
    values.push_back(stamp);
    values.push_back(id);
    values.push_back(who.company_id);
    c.execute("UPDATE tickets SET " + sets + " WHERE id = ? AND company_id = ?", values);
    auto out = ticket_json(*load_row(c, who.company_id, id));
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
    return out;
}

namespace {
void remove_row(db::Connection& c, const std::string& company, const std::string& id,
                std::int64_t now) {
    // The deletion takes a stamp from the same sequence as other changes, so it has its own place
    // in their order. Must run in the caller's transaction, together with the removal and the
    // tombstone.
    auto stamp = next_stamp(c, company, now);
    c.execute("DELETE FROM tickets WHERE id = ? AND company_id = ?", {id, company});
    c.execute(
        "INSERT INTO ticket_tombstones (company_id, ticket_id, change_stamp, deleted_at) VALUES "
        "(?, ?, ?, ?) "
        "ON CONFLICT (company_id, ticket_id) DO UPDATE SET change_stamp = excluded.change_stamp, "
        "deleted_at = excluded.deleted_at",
        {company, id, stamp, now});
    // Clients sync within a day of their cursor; a month of tombstones is plenty.
    c.execute("DELETE FROM ticket_tombstones WHERE company_id = ? AND deleted_at < ?",
              {company, now - std::int64_t{30} * 24 * 3600 * 1000});
}
}  // namespace

void delete_ticket(Context& ctx, const Caller& who, const std::string& id) {
    if (!who.can("tickets.delete")) throw http::forbidden();
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees_ticket(who, *row))
        throw http::not_found("ticket_not_found", "Заявка не найдена.");
    // Removal goes through remove_row, never a bare DELETE, so that the tombstone is written with
    // it.
    remove_row(c, who.company_id, id, ctx.clock.now_ms());
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
}

void quick_action(Context& ctx, const Caller& who, const std::string& id,
                  const std::string& action) {
    if (action != "approve" && action != "reject")
        throw http::invalid_field("action", std::string(fields::quick_action.message));
    // Either right is enough: reviewing proposals or updating any ticket.
    if (!who.can("tickets.proposed.list") && !who.can("tickets.update.any"))
        throw http::forbidden();
    auto& c = ctx.conn();
    db::Transaction tx(c);
    auto row = load_row(c, who.company_id, id);
    if (!row || !sees_ticket(who, *row))
        throw http::not_found("ticket_not_found", "Заявка не найдена.");
    // A second decision on the same ticket ends here, so an approved ticket cannot be rejected
    // afterwards through this path.
    if (row->text("status") != "proposed")
        throw http::conflict("not_proposed", "Заявка уже рассмотрена.");
    auto now = ctx.clock.now_ms();
    if (action == "reject") {
        // A rejected proposal is deleted like any other ticket and leaves a tombstone, not a
        // status.
        remove_row(c, who.company_id, id, now);
    } else {
        auto timeline = parse_array(row->text("timeline")).as_array();
        timeline.push_back(timeline_event("statusChanged", "Ticket published", now, who.user_name));
        c.execute(
            "UPDATE tickets SET status = 'new', timeline = ?, updated_at = ?, change_stamp = ? "
            "WHERE id = ?",
            {json::serialize(timeline), next_updated_at(*row, now),
             next_stamp(c, who.company_id, now), id});
    }
    tx.commit();
    ctx.publish_change(who.company_id, "tickets");
}

ListPage list_tickets(db::Connection& c, const Caller& who, const ListQuery& q) {
    // Limits outside 1 to 500 are pulled in: 0 becomes 1 and 1000 becomes 500.
    auto limit = std::clamp<std::int64_t>(q.limit, 1, 500);
    std::string sql = "SELECT * FROM tickets WHERE company_id = ? AND status <> 'proposed'";
    std::vector<db::Value> params{who.company_id};
    if (q.object_id) {
        sql += " AND object_id = ?";
        params.emplace_back(*q.object_id);
    }
    // Asking for "proposed" gives an empty page, since the fixed condition above excludes that
    // status.
    if (q.status) {
        sql += " AND status = ?";
        params.emplace_back(normalize_status(*q.status));
    }
    if (q.before) {
        sql += " AND created_at < ?";
        params.emplace_back(*q.before);
    }
    // The query has no LIMIT because sees_ticket drops rows afterwards; a limit in SQL would give
    // short pages.
    sql += " ORDER BY created_at DESC, id DESC";
    ListPage page;
    std::int64_t last_created = 0;
    std::int64_t taken = 0;
    // Scope is applied while reading, so a page is full only with tickets the caller may see.
    for (const auto& row : c.query(sql, params)) {
        if (!sees_ticket(who, row)) continue;
        // The cursor is set only when one more visible ticket follows. With a limit of 2 and three
        // visible rows, the third sets it to the creation time of the second; with exactly two
        // there is no cursor.
        if (taken == limit) {
            page.next_cursor = iso8601(last_created);
            break;
        }
        page.items.push_back(ticket_json(row));
        last_created = row.integer("created_at");
        ++taken;
    }
    return page;
}

json::array proposed_tickets(db::Connection& c, const Caller& who) {
    json::array out;
    // Checks object scope only; the right to list proposals is not tested here and is up to the
    // caller.
    for (const auto& row : c.query("SELECT * FROM tickets WHERE company_id = ? AND status = "
                                   "'proposed' ORDER BY created_at DESC",
                                   {who.company_id})) {
        // A proposed ticket may come without an object; those are for every reviewer.
        auto object = row.text("object_id");
        if (!object.empty() && !who.sees_object(object)) continue;
        out.push_back(ticket_json(row));
    }
    return out;
}

std::int64_t next_short_number(db::Connection& c, const std::string& company_id) {
    // Only a preview: nothing is reserved, and a creation in between may take the number. The
    // binding one comes from take_number. A company without a counter row starts at 1.
    auto row =
        c.query_one("SELECT last_number FROM ticket_counters WHERE company_id = ?", {company_id});
    return (row ? row->integer("last_number") : 0) + 1;
}

}  // namespace orvex::tickets
