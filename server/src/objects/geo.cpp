/*
 * Keeps a built-in map of four city districts and moves it between code, database and GeoJSON.
 * import_districts_from_map writes the outlines into a company's districts as JSON text, and
 * district_features reads that text back as a FeatureCollection for a map. The database is the
 * link between the two, so changes to a stored outline show up without touching the built-in
 * table.
 */
#include "objects/geo.hpp"

#include <array>

#include "app/context.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;

namespace {

// The four corners are listed without repeating the first. Neighbouring districts share edges, at
// longitude 84.96 and latitude 56.475, so moving one edge means changing the district on the other
// side too.
struct MapDistrict {
    const char* name;
    const char* color;
    // Outline as [lon, lat] corners, closed when written out.
    std::array<std::array<double, 2>, 4> outline;
};

// The demo city's four districts, drawn coarsely around its centre (Tomsk, about 56.48 N 84.95 E).
const MapDistrict kMapLayer[] = {
    {"Кировский", "#4c8bf5", {{{84.90, 56.44}, {84.96, 56.44}, {84.96, 56.475}, {84.90, 56.475}}}},
    {"Ленинский", "#f59e0b", {{{84.90, 56.475}, {84.96, 56.475}, {84.96, 56.52}, {84.90, 56.52}}}},
    {"Октябрьский",
     "#10b981",
     {{{84.96, 56.475}, {85.05, 56.475}, {85.05, 56.54}, {84.96, 56.54}}}},
    {"Советский", "#ef4444", {{{84.96, 56.44}, {85.05, 56.44}, {85.05, 56.475}, {84.96, 56.475}}}},
};

json::object polygon(const MapDistrict& d) {
    json::array ring;
    for (const auto& p : d.outline) ring.push_back(json::array{p[0], p[1]});
    // GeoJSON wants a closed ring, so four corners become five positions, the last equal to the
    // first.
    ring.push_back(json::array{d.outline[0][0], d.outline[0][1]});
    return json::object{{"type", "Polygon"}, {"coordinates", json::array{std::move(ring)}}};
}

}  // namespace

// Can be repeated: a company without districts gets 4 imported and 0 updated, and a second run
// gives 0 and 0. Districts are matched by normalized name.
json::object import_districts_from_map(db::Connection& c, const std::string& company_id,
                                       std::int64_t now_ms) {
    std::int64_t imported = 0, updated = 0;
    auto existing =
        c.query("SELECT id, name, geometry FROM districts WHERE company_id = ?", {company_id});
    for (const auto& d : kMapLayer) {
        const auto key = normalize_number(d.name);
        // Points into existing, which must not change during the loop. If several rows share the
        // name, the last one is used.
        const db::Row* match = nullptr;
        for (const auto& row : existing)
            if (normalize_number(row.text("name")) == key) match = &row;
        auto geometry = json::serialize(polygon(d));
        if (!match) {
            c.execute(
                "INSERT INTO districts (id, company_id, name, geometry, color, created_at) VALUES "
                "(?, ?, ?, ?, ?, ?)",
                {random_token(9), company_id, std::string(d.name), geometry, std::string(d.color),
                 now_ms});
            ++imported;
        } else if (match->is_null("geometry")) {
            // Fills in a missing outline and keeps a colour already set. A district that has an
            // outline is left as it is.
            c.execute("UPDATE districts SET geometry = ?, color = COALESCE(color, ?) WHERE id = ?",
                      {geometry, std::string(d.color), match->text("id")});
            ++updated;
        }
    }
    // Read again after the writes, so it holds the new rows as well as districts that are not on
    // the built-in map.
    json::array list;
    for (const auto& row :
         c.query("SELECT id, name FROM districts WHERE company_id = ? ORDER BY name COLLATE NOCASE",
                 {company_id}))
        list.push_back(json::object{{"id", row.text("id")}, {"name", row.text("name")}});
    return json::object{
        {"imported", imported}, {"updated", updated}, {"districts", std::move(list)}};
}

json::object district_features(db::Connection& c, const std::string& company_id) {
    json::array features;
    for (const auto& row : c.query(
             "SELECT id, name, geometry, color FROM districts WHERE company_id = ? AND geometry IS "
             "NOT NULL ORDER BY name COLLATE NOCASE",
             {company_id})) {
        boost::system::error_code ec;
        auto geometry = json::parse(row.text("geometry"), ec);
        // A row whose text isn't a JSON object is skipped, so one bad outline doesn't lose the
        // whole layer.
        if (ec || !geometry.is_object()) continue;
        json::object properties{{"id", row.text("id")}, {"name", row.text("name")}};
        // Without a colour the property is left out, not sent as null.
        if (!row.is_null("color")) properties["color"] = row.text("color");
        features.push_back(json::object{{"type", "Feature"},
                                        {"properties", std::move(properties)},
                                        {"geometry", std::move(geometry)}});
    }
    return json::object{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

}  // namespace orvex::objects
