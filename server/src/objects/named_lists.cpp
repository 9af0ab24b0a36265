// Operations on districts and cities (named_lists.hpp).
#include "objects/named_lists.hpp"

#include "http/errors.hpp"
#include "objects/records.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;

// Filled by position in the order of NamedList's fields; all are plain strings, so two swapped
// entries would still compile. The order of the question marks matters too: rename binds the name
// first, then company and id.
const NamedList kDistricts{
    "districts",
    "districts.manage",
    "Укажите название района.",
    "Такой район уже есть.",
    "Район не найден.",
    "SELECT id, name FROM districts WHERE company_id = ? ORDER BY name COLLATE NOCASE, id",
    "SELECT id, name FROM districts WHERE company_id = ?",
    "SELECT 1 FROM districts WHERE company_id = ? AND id = ?",
    "INSERT INTO districts (id, company_id, name, created_at) VALUES (?, ?, ?, ?)",
    "UPDATE districts SET name = ? WHERE company_id = ? AND id = ?",
    "DELETE FROM districts WHERE company_id = ? AND id = ?",
};

// The same functions bind these statements, so their parameters and result columns must match
// those of kDistricts.
const NamedList kCities{
    "cities",
    "cities.manage",
    "Укажите название города.",
    "Такой город уже есть.",
    "Город не найден.",
    "SELECT id, name FROM cities WHERE company_id = ? ORDER BY name COLLATE NOCASE, id",
    "SELECT id, name FROM cities WHERE company_id = ?",
    "SELECT 1 FROM cities WHERE company_id = ? AND id = ?",
    "INSERT INTO cities (id, company_id, name, created_at) VALUES (?, ?, ?, ?)",
    "UPDATE cities SET name = ? WHERE company_id = ? AND id = ?",
    "DELETE FROM cities WHERE company_id = ? AND id = ?",
};

namespace {

// Names are unique per company regardless of case and spaces.
void check_name_free(db::Connection& c, const NamedList& list, const std::string& company,
                     const std::string& name, const std::string& except_id) {
    // The names are compared here and not in SQL, since both sides must first be normalized. This
    // reads all the company's names on every add and rename.
    auto wanted = normalize_number(name);
    for (const auto& row : c.query(list.select_names, {company}))
        if (row.text("id") != except_id && normalize_number(row.text("name")) == wanted)
            throw http::ApiError(409, "name_taken", list.exists);
}

}  // namespace

// The order comes from the statement: by name, then by id, so that equal names keep a steady
// order. A company without entries gets an empty array.
json::array list_names(db::Connection& c, const NamedList& list, const std::string& company_id) {
    json::array items;
    for (const auto& row : c.query(list.select_all, {company_id}))
        items.push_back(json::object{{"id", row.text("id")}, {"name", row.text("name")}});
    return items;
}

// The check and the insert are separate statements; the caller holds the transaction around them,
// as the POST route does.
json::object add_name(db::Connection& c, const NamedList& list, const std::string& company_id,
                      const std::string& name, std::int64_t now_ms) {
    check_name_free(c, list, company_id, name, "");
    auto id = new_id();
    c.execute(list.insert, {id, company_id, name, now_ms});
    return json::object{{"id", id}, {"name", name}};
}

json::object rename(db::Connection& c, const NamedList& list, const std::string& company_id,
                    const std::string& id, const std::string& name) {
    // Looked up first, so an unknown id answers 404 even when the wanted name is taken.
    if (!c.query_one(list.select_one, {company_id, id}))
        throw http::not_found("not_found", list.missing);
    // The entry's own row is left out, so sending its present name again or changing only the case
    // is accepted.
    check_name_free(c, list, company_id, name, id);
    c.execute(list.rename, {name, company_id, id});
    return json::object{{"id", id}, {"name", name}};
}

// The number of deleted rows replaces a lookup: zero means that the company has no such id, and
// another company's id answers the same 404.
void remove_name(db::Connection& c, const NamedList& list, const std::string& company_id,
                 const std::string& id) {
    // Objects that named it lose the reference (ON DELETE SET NULL).
    if (c.execute(list.remove, {company_id, id}) == 0)
        throw http::not_found("not_found", list.missing);
}

}  // namespace orvex::objects
