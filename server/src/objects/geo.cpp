/*
 * Fills a company's districts from a map layer and answers the stored areas as GeoJSON. Import
 * takes its entries from layer_districts, which uses either the built-in outlines or the
 * collection set by replace_map_districts, and pairs them with stored rows by normalised name.
 * Without such a collection, district_features reads the stored geometry and not the built-in
 * outlines, so those show up there once they have been imported. The replacement collection is the
 * shared mutable state here; it is guarded by a mutex and copied out before use.
 */
#include "objects/geo.hpp"

#include <array>
#include <mutex>
#include <vector>

#include "app/context.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;

namespace {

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

// Guards g_override; map_override and replace_map_districts both take it, and new code that
// touches the collection must do the same.
std::mutex g_override_mutex;
std::optional<json::object> g_override;

// Returns a copy, so the lock is released before a caller walks the collection, and a replacement
// made meanwhile does not disturb that caller.
std::optional<json::object> map_override() {
    std::lock_guard lock(g_override_mutex);
    return g_override;
}

// One district of the map: its name, colour and GeoJSON geometry.
struct LayerDistrict {
    // The geometry is already serialised JSON text, ready to be bound to the geometry column.
    std::string name, color, geometry;
};

// Declared ahead because layer_districts calls it before its definition.
json::object polygon(const MapDistrict& d);

std::vector<LayerDistrict> layer_districts() {
    std::vector<LayerDistrict> out;
    // A set collection replaces the built-in layer entirely: if none of its features is usable,
    // the result is an empty list and not the built-in districts.
    if (auto o = map_override()) {
        for (const auto& f : o->at("features").as_array()) {
            const auto* props = f.is_object() ? f.as_object().if_contains("properties") : nullptr;
            const auto* geometry = f.is_object() ? f.as_object().if_contains("geometry") : nullptr;
            if (!props || !props->is_object() || !geometry || !geometry->is_object()) continue;
            const auto* name = props->as_object().if_contains("name");
            const auto* color = props->as_object().if_contains("color");
            // The name is required because import matches by it; a feature without one is skipped,
            // while a missing or non-text colour gets a default below.
            if (!name || !name->is_string()) continue;
            out.push_back({std::string(name->as_string()),
                           color && color->is_string() ? std::string(color->as_string())
                                                       : std::string("#4c8bf5"),
                           json::serialize(*geometry)});
        }
        return out;
    }
    for (const auto& d : kMapLayer)
        out.push_back({d.name, d.color, json::serialize(polygon(d))});
    return out;
}

json::object polygon(const MapDistrict& d) {
    json::array ring;
    for (const auto& p : d.outline) ring.push_back(json::array{p[0], p[1]});
    // A GeoJSON ring must end where it starts, so the first corner is repeated: the outline from
    // 84.90, 56.44 with four corners becomes a ring of five points.
    ring.push_back(json::array{d.outline[0][0], d.outline[0][1]});
    return json::object{{"type", "Polygon"}, {"coordinates", json::array{std::move(ring)}}};
}

}  // namespace

// Runs several statements and opens no transaction of its own, so a caller that needs all or
// nothing must hold one around the call.
json::object import_districts_from_map(db::Connection& c, const std::string& company_id,
                                       std::int64_t now_ms) {
    std::int64_t imported = 0, updated = 0;
    // Read once before the loop; match points into this result, which must therefore stay
    // unchanged while the loop runs.
    auto existing =
        c.query("SELECT id, name, geometry FROM districts WHERE company_id = ?", {company_id});
    for (const auto& d : layer_districts()) {
        const auto key = normalize_number(d.name);
        const db::Row* match = nullptr;
        // The search does not stop at the first hit, so of several rows with the same normalised
        // name the last one is used.
        for (const auto& row : existing)
            if (normalize_number(row.text("name")) == key) match = &row;
        const auto& geometry = d.geometry;
        if (!match) {
            c.execute(
                "INSERT INTO districts (id, company_id, name, geometry, color, created_at) VALUES "
                "(?, ?, ?, ?, ?, ?)",
                {random_token(9), company_id, d.name, geometry, d.color,
                 now_ms});
            // A district that already has an area falls through both branches: it is neither
            // written nor counted.
            ++imported;
        } else if (match->is_null("geometry")) {
            // COALESCE keeps a colour the company already has and takes the layer's colour only
            // where the column is null.
            c.execute("UPDATE districts SET geometry = ?, color = COALESCE(color, ?) WHERE id = ?",
                      {geometry, d.color, match->text("id")});
            ++updated;
        }
    }
    json::array list;
    // Queried again after the writes so that the list includes the districts just added.
    for (const auto& row :
         c.query("SELECT id, name FROM districts WHERE company_id = ? ORDER BY name COLLATE NOCASE",
                 {company_id}))
        list.push_back(json::object{{"id", row.text("id")}, {"name", row.text("name")}});
    return json::object{
        {"imported", imported}, {"updated", updated}, {"districts", std::move(list)}};
}

void replace_map_districts(std::optional<json::object> collection) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(collection);
}

json::object district_features(db::Connection& c, const std::string& company_id) {
    // Returned before the table is read, so company_id has no effect while a replacement is set.
    if (auto o = map_override()) return *o;
    json::array features;
    for (const auto& row : c.query(
             "SELECT id, name, geometry, color FROM districts WHERE company_id = ? AND geometry IS "
             "NOT NULL ORDER BY name COLLATE NOCASE",
             {company_id})) {
        boost::system::error_code ec;
        auto geometry = json::parse(row.text("geometry"), ec);
        // Stored text that does not parse, or parses to something other than an object, drops that
        // district from the answer instead of failing the whole request.
        if (ec || !geometry.is_object()) continue;
        json::object properties{{"id", row.text("id")}, {"name", row.text("name")}};
        // The property is left out, not sent as null, when no colour is stored.
        if (!row.is_null("color")) properties["color"] = row.text("color");
        features.push_back(json::object{{"type", "Feature"},
                                        {"properties", std::move(properties)},
                                        {"geometry", std::move(geometry)}});
    }
    return json::object{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

}  // namespace orvex::objects
