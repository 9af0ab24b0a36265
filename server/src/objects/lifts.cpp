// Operations on lifts (lifts.hpp).
#include "objects/lifts.hpp"

#include <map>

#include "objects/fields.hpp"
#include "objects/records.hpp"
#include "objects/register.hpp"
#include "objects/rules.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;
using db::Row;

namespace {

// Reads one entry of an add request. Texts that are not given stay empty optionals, while stops
// and capacity become 0, so a new lift has a number in both columns.
LiftInput read_lift(const http::Body& o) {
    LiftInput f;
    f.location = o.text(fields::lift_location);
    f.entrance = o.text(fields::lift_entrance);
    f.model_name = o.text(fields::lift_model);
    f.factory_number = o.text(fields::factory_number);
    f.registration_number = o.text(fields::registration_number);
    f.kind = o.choice(fields::lift_kind);
    f.stops_count = o.integer(fields::stops_count).value_or(0);
    f.capacity = o.integer(fields::capacity).value_or(0);
    return f;
}

// Lifts of the request whose factory or registration number an active lift of the company
// already has, or an earlier lift of the same request.
json::array lift_duplicates(db::Connection& c, const std::string& company,
                            const std::vector<LiftInput>& lifts) {
    // Keyed by the lift's place in the request, so there is at most one entry per lift and the
    // answer comes out in request order.
    std::map<std::size_t, json::object> found;
    for (std::size_t i = 0; i < lifts.size(); ++i) {
        const auto check = [&](const std::optional<std::string>& number, const char* statement) {
            // The first clash of a lift is enough: once its factory number has hit, its
            // registration number is not looked up.
            if (!number || found.count(i)) return;
            auto norm = normalize_number(*number);
            // A number with nothing left after normalising cannot identify a lift, so it is not
            // searched for.
            if (norm.empty()) return;
            // The search uses the normalised form, but the answer repeats the number as the client
            // wrote it.
            if (auto hit = c.query_one(statement, {company, norm}))
                found[i] = json::object{{"index", i},
                                        {"number", *number},
                                        {"existingObjectTitle", hit->text("title")},
                                        {"existingObjectId", hit->text("object_id")},
                                        {"existingLiftId", hit->text("id")}};
        };
        check(lifts[i].factory_number, sql::kLiftWithFactoryNumber);
        check(lifts[i].registration_number, sql::kLiftWithRegistrationNumber);
    }
    std::vector<NumberedLift> numbered;
    for (const auto& l : lifts) numbered.push_back({l.factory_number, l.registration_number});
    // A clash with a stored lift takes precedence because it names that lift and its house; an
    // entry for a repeat within the request carries just the index and the number.
    for (const auto& r : repeats_in_request(numbered))
        if (!found.count(r.index))
            found[r.index] = json::object{{"index", r.index}, {"number", r.number}};
    json::array out;
    for (auto& [_, entry] : found) out.push_back(std::move(entry));
    return out;
}

// Picks the new value if the request named the field, else the stored one. For texts T is itself
// an optional, so a given but empty value replaces the stored text. With numbers, a given 0
// replaces a stored 9.
template <class T>
T kept(const std::optional<T>& given, T stored) {
    return given ? *given : std::move(stored);
}

}  // namespace

std::vector<LiftInput> read_new_lifts(const http::Body& body) {
    auto it = body.json().find("lifts");
    // The three conditions share one message: no list, something that is not a list, and an empty
    // list.
    if (it == body.json().end() || !it->value().is_array() || it->value().as_array().empty())
        body.fail("lifts", "Добавьте хотя бы один лифт.");
    // The size is compared before the entries are read; a list of exactly max_count lifts passes.
    if (it->value().as_array().size() > fields::lifts.max_count)
        body.fail("lifts", "Слишком много лифтов в одном запросе.");
    std::vector<LiftInput> lifts;
    for (const auto& lift : body.objects(fields::lifts)) lifts.push_back(read_lift(lift));
    return lifts;
}

LiftChange read_lift_change(const http::Body& body) {
    LiftChange f;
    const auto text = [&](const http::TextField& field,
                          std::optional<std::optional<std::string>>& out) {
        // The assignment fills the outer optional even when body.text returns an empty one. An
        // empty outer value means the field was not named, an empty inner one that its text is to
        // be cleared; testing has first keeps the two apart.
        if (body.has(field.name)) out = body.text(field);
    };
    text(fields::lift_location, f.location);
    text(fields::lift_entrance, f.entrance);
    text(fields::lift_model, f.model_name);
    text(fields::factory_number, f.factory_number);
    text(fields::registration_number, f.registration_number);
    if (body.has("kind")) f.kind = body.choice(fields::lift_kind);
    // A field that is named but yields no number is set to 0; it is not treated as left out.
    if (body.has("stopsCount")) f.stops_count = body.integer(fields::stops_count).value_or(0);
    if (body.has("capacity")) f.capacity = body.integer(fields::capacity).value_or(0);
    return f;
}

json::array list_lifts(db::Connection& c, const Caller& p,
                       const std::optional<std::string>& object_id) {
    auto visible = visible_objects(p);
    std::vector<Row> rows;
    if (object_id) {
        // The object is checked before its lifts are read, so a failed check ends the request
        // instead of giving an empty list.
        require_object(c, p, *object_id);
        rows = c.query(sql::kLiftsOfObject, {*object_id});
    } else {
        rows = c.query(sql::kLiftsOfCompany, {p.company_id});
    }
    json::array out;
    // The company query does not know which objects the caller may see, so the rows are filtered
    // here; the same filter runs for a single object.
    for (const auto& row : rows)
        if (may_see(visible, row.text("object_id"))) out.push_back(lift_json(row));
    return out;
}

json::array add_lifts(db::Connection& c, const Caller& p, const std::string& object_id,
                      const std::vector<LiftInput>& lifts, bool allow_duplicate,
                      std::int64_t now_ms) {
    auto object = require_object(c, p, object_id);
    if (!allow_duplicate) {
        // Runs before the first insert, so the lifts of this request are not found as stored
        // duplicates, and one clash refuses the whole request.
        auto duplicates = lift_duplicates(c, p.company_id, lifts);
        if (!duplicates.empty())
            throw http::ApiError(409, "duplicate_lift", "Лифты с такими номерами уже есть.",
                                 json::object{{"duplicates", std::move(duplicates)}});
    }
    // The result is dereferenced unchecked, so the statement must give a row even for a house
    // without lifts. New lifts go to the end: after a last position of 3, two lifts get 4 and 5.
    auto position = c.query_one(sql::kLastLiftPosition, {object.text("id")})->integer("m");
    json::array out;
    for (const auto& l : lifts) {
        auto id = new_id();
        // The values are bound by position and must follow the statement's columns. Both numbers
        // are stored twice, as written and normalised.
        c.execute(
            sql::kInsertLift,
            {id, p.company_id, object.text("id"), opt_value(l.location), opt_value(l.entrance),
             opt_value(l.model_name), opt_value(l.factory_number), opt_value(l.registration_number),
             norm_value(l.factory_number), norm_value(l.registration_number), opt_value(l.kind),
             l.stops_count, l.capacity, ++position, portal_token(), now_ms, now_ms});
        // Read back by id, so the answer is built from the stored row in the same way as in the
        // listings.
        out.push_back(lift_json(*c.query_one(sql::kLiftById, {id})));
    }
    return out;
}

json::object update_lift(db::Connection& c, const Row& lift, const LiftChange& change,
                         std::int64_t now_ms) {
    // Writes the whole row: fields the request did not name are filled from the given row, which
    // should therefore be current and come from the same transaction.
    const auto id = lift.text("id");
    auto factory = kept(change.factory_number, lift.opt_text("factory_number"));
    auto registration = kept(change.registration_number, lift.opt_text("registration_number"));
    // Stored normalised numbers of untouched fields stay as they are.
    auto factory_norm =
        change.factory_number ? norm_value(factory) : db::Value(lift.at("factory_number_norm"));
    auto registration_norm = change.registration_number
                                 ? norm_value(registration)
                                 : db::Value(lift.at("registration_number_norm"));
    // The order differs from the insert: here each normalised number directly follows the number
    // it belongs to.
    c.execute(sql::kUpdateLift,
              {opt_value(kept(change.location, lift.opt_text("location"))),
               opt_value(kept(change.entrance, lift.opt_text("entrance"))),
               opt_value(kept(change.model_name, lift.opt_text("model_name"))), opt_value(factory),
               factory_norm, opt_value(registration), registration_norm,
               opt_value(kept(change.kind, lift.opt_text("kind"))),
               kept(change.stops_count, lift.integer("stops_count")),
               kept(change.capacity, lift.integer("capacity")), now_ms, id});
    return lift_json(*c.query_one(sql::kLiftById, {id}));
}

void delete_lift(db::Connection& c, const References& refs, const Row& lift) {
    // The count is limited to the lift's own company, and one reference is enough to refuse. It
    // has to come before the deletion, while the lift still exists.
    if (refs.count(c, "lift", lift.text("company_id"), lift.text("id")) > 0)
        throw http::ApiError(
            409, "lift_in_use",
            "Лифт нельзя удалить: на него ссылаются заявки, отчеты или записи журналов.");
    c.execute(sql::kDeleteLift, {lift.text("id")});
}

void reorder_lifts(db::Connection& c, const std::string& object_id,
                   const std::vector<std::string>& ids) {
    // The ids in their present order, which reorder_keeping_slots needs beside the wanted ones to
    // work out the full order.
    std::vector<std::string> current;
    for (const auto& row : c.query(sql::kLiftsOfObject, {object_id}))
        current.push_back(row.text("id"));
    auto order = reorder_keeping_slots(current, ids);
    // Thrown before the first write, so a refused list leaves the positions as they were.
    if (!order) throw order_invalid();
    // Positions are rewritten from 1 without gaps, whatever they were before: three lifts end up
    // at 1, 2 and 3.
    for (std::size_t i = 0; i < order->size(); ++i)
        c.execute(sql::kSetLiftPosition, {static_cast<std::int64_t>(i + 1), (*order)[i]});
}

}  // namespace orvex::objects
