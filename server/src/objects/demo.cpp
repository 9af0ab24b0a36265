// The demo company's register: a few houses of one city with their lifts, machine rooms and
// key sets, the city's districts, and one house of the second demo company.
#include <boost/json.hpp>
#include <map>
#include <vector>

#include "accounts/auth.hpp"
#include "accounts/permissions.hpp"
#include "objects/addresses.hpp"
#include "objects/area.hpp"
#include "objects/geo.hpp"
#include "objects/map.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace json = boost::json;

namespace {

// An empty `registration` means the lift has no such number and is stored as NULL. The strings
// must not be null pointers, since insert_object builds std::string from them.
struct DemoLift {
    const char* location;
    const char* entrance;
    const char* model;
    const char* factory;
    const char* registration;
    const char* kind;
    int stops;
    int capacity;
};

// `district` may be null for a house without one. `title`, `address` and `city` must point to
// text, because they are turned into std::string.
struct DemoObject {
    const char* title;
    const char* address;
    double lat, lon;
    const char* city;
    const char* district;
    int buildings, entrances;
    std::vector<DemoLift> lifts;
};

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// order counts: it gives the positions in the register, and seed opens the first two houses to
// members of object-scoped roles.
const std::vector<DemoObject>& demo_objects() {
    static const std::vector<DemoObject> all = {
        {"Ленина, 42",
         "г. Томск, пр-кт Ленина, д. 42",
         56.4846,
         84.9480,
         "Томск",
         "Ленинский",
         1,
         2,
         {{"Левый лифт", "1", "ПП-0411", "ЛП-401", "77-11-401", "passenger", 9, 400},
          {"Правый лифт", "1", "ПП-0611", "ЛП-402", "77-11-402", "freight", 9, 630},
          {"Лифт", "2", "ПП-0411", "ЛП-403", "77-11-403", "passenger", 9, 400}}},
        {"Фрунзе, 15",
         "г. Томск, пр-кт Фрунзе, д. 15",
         56.4712,
         84.9810,
         "Томск",
         "Советский",
         1,
         3,
         {{"Подъезд 1", "1", "OTIS Gen2", "OT-5501", "77-12-501", "passenger", 17, 630},
          {"Подъезд 2", "2", "OTIS Gen2", "OT-5502", "77-12-502", "passenger", 17, 630},
          {"Подъезд 3", "3", "OTIS Gen2", "OT-5503", "", "passenger", 17, 1000}}},
        {"Иркутский тракт, 88",
         "г. Томск, Иркутский тракт, д. 88",
         56.4934,
         85.0262,
         "Томск",
         "Октябрьский",
         2,
         4,
         {{"Корпус 1, подъезд 1", "1", "KONE MonoSpace", "KN-7701", "77-13-701", "passenger", 12,
           630},
          {"Корпус 1, подъезд 2", "2", "KONE MonoSpace", "KN-7702", "77-13-702", "passenger", 12,
           630},
          {"Корпус 2, подъезд 3", "3", "KONE MonoSpace", "KN-7703", "77-13-703", "passenger", 12,
           630},
          {"Корпус 2, подъезд 4", "4", "ЩЛЗ ПП-1008", "SH-7704", "77-13-704", "freight", 12,
           1000}}},
        {"Кирова, 5",
         "г. Томск, пр-кт Кирова, д. 5",
         56.4620,
         84.9530,
         "Томск",
         "Кировский",
         1,
         1,
         {{"Лифт", "1", "МЛЗ ПП-0401", "ML-1205", "77-14-205", "passenger", 5, 400}}},
        {"Коммунистический, 10",
         "Томская обл., г. Северск, пр-кт Коммунистический, д. 10",
         56.6031,
         84.8809,
         "Северск",
         nullptr,
         1,
         2,
         {{"Подъезд 1", "1", "ПП-0411", "SV-0101", "70-01-101", "passenger", 9, 400},
          {"Подъезд 2", "2", "ПП-0411", "SV-0102", "70-01-102", "passenger", 9, 400}}},
    };
    return all;
}

std::string id() { return random_token(9); }

// Writes a house and all that hangs on it, parents first: the object, its lifts, the machine room,
// the links between room and lifts, then the key sets. City and district are looked up by exact
// name in the maps, and a name that is not found is stored as NULL. The caller needs the returned
// id to give members access to the house.
std::string insert_object(db::Connection& c, const std::string& company, const DemoObject& o,
                          int position, const std::map<std::string, std::string>& cities,
                          const std::map<std::string, std::string>& districts, std::int64_t now) {
    auto object_id = id();
    db::Value city = nullptr, district = nullptr;
    if (auto it = cities.find(o.city); it != cities.end()) city = it->second;
    if (o.district)
        if (auto it = districts.find(o.district); it != districts.end()) district = it->second;
    // The house code the address directory gives, so picking the address again finds this house.
    auto house = clean_address(o.address);
    // The guid stays NULL when the address resolves only to a street or to nothing. For "Томская
    // обл., г. Северск, пр-кт Коммунистический, д. 10" the region words are dropped as noise;
    // kept, "томская" would begin no word of a Северск street and the match would fail. The stored
    // point is still the one in the demo table, not the directory's computed one.
    db::Value guid = nullptr;
    if (house && house->house_guid) guid = *house->house_guid;
    c.execute(
        "INSERT INTO objects (id, company_id, title, address, lat, lon, house_guid, geo_precision, "
        "buildings_count, entrances_count, city_id, district_id, position, portal_token, "
        "created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
        {object_id, company, std::string(o.title), std::string(o.address), o.lat, o.lon, guid,
         std::int64_t(o.buildings), std::int64_t(o.entrances), city, district,
         std::int64_t(position), random_token(24), now, now});
    // Raised before use, so the lifts of each house are numbered from 1 in table order.
    int lift_position = 0;
    std::vector<std::string> lift_ids;
    for (const auto& l : o.lifts) {
        auto lift_id = id();
        // Without a registration number both the number and its normalized form become NULL, not
        // empty text. "Подъезд 3" of Фрунзе, 15 is such a lift, and has only its factory number
        // OT-5503.
        const std::string reg = l.registration;
        c.execute(
            "INSERT INTO lifts (id, company_id, object_id, location, entrance, model_name, "
            "factory_number, "
            "registration_number, factory_number_norm, registration_number_norm, kind, "
            "stops_count, capacity, "
            "position, portal_token, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, "
            "?, ?, ?)",
            {lift_id, company, object_id, std::string(l.location), std::string(l.entrance),
             std::string(l.model), std::string(l.factory),
             reg.empty() ? db::Value(nullptr) : db::Value(reg), normalize_number(l.factory),
             reg.empty() ? db::Value(nullptr) : db::Value(normalize_number(reg)),
             std::string(l.kind), std::int64_t(l.stops), std::int64_t(l.capacity),
             std::int64_t(++lift_position), random_token(24), now, now});
        // Kept for the room links below, which need every lift row of the house to exist.
        lift_ids.push_back(lift_id);
    }
    // One machine room over all lifts, with the working set and a spare.
    auto room_id = id();
    // Comes before the links and key sets, since both refer to room_id.
    c.execute(
        "INSERT INTO machine_rooms (id, company_id, object_id, label, kind, entrance, floor_label, "
        "note, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, 'machine', ?, ?, ?, ?, ?)",
        {room_id, company, object_id, std::string("Машинное помещение"), std::string("1"),
         std::string("Технический этаж"), std::string("Вход с лестничной клетки последнего этажа"),
         now, now});
    // One row per lift, so Иркутский тракт, 88 gets four links to its single room.
    for (const auto& lift_id : lift_ids)
        c.execute("INSERT INTO machine_room_lifts (room_id, lift_id) VALUES (?, ?)",
                  {room_id, lift_id});
    // `opens` holds a JSON array as text, so even a set for one door is written as an array. This
    // set has two keys and names two doors.
    c.execute(
        "INSERT INTO key_sets (id, company_id, room_id, label, keys_count, opens, storage, state, "
        "created_at, "
        "updated_at) VALUES (?, ?, ?, ?, 2, ?, ?, 'active', ?, ?)",
        {id(), company, room_id, std::string("Основной комплект"),
         json::serialize(json::array{"Дверь машинного помещения", "Выход на кровлю"}),
         std::string("Диспетчерская"), now, now});
    // The spare has one key and opens only the machine room, not the roof exit.
    c.execute(
        "INSERT INTO key_sets (id, company_id, room_id, label, keys_count, opens, storage, state, "
        "created_at, "
        "updated_at) VALUES (?, ?, ?, ?, 1, ?, ?, 'active', ?, ?)",
        {id(), company, room_id, std::string("Запасной комплект"),
         json::serialize(json::array{"Дверь машинного помещения"}), std::string("Сейф офиса"), now,
         now});
    return object_id;
}

// The order of steps matters: cities and districts must be in the maps before the houses are
// inserted, and the houses must have ids before members can be given access to them. One timestamp
// is read at the start and used for all rows written here.
void seed(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    const auto& company = demo.company_id;
    std::map<std::string, std::string> cities, districts;
    // The names must be spelled as in the demo table's `city`, or the house is stored without a
    // city.
    for (const char* name : {"Томск", "Северск"}) {
        auto city_id = id();
        c.execute("INSERT INTO cities (id, company_id, name, created_at) VALUES (?, ?, ?, ?)",
                  {city_id, company, std::string(name), now});
        cities[name] = city_id;
    }
    // The import creates the districts, so their ids are read back from the table afterwards. A
    // demo district whose name is not among them leaves the house's district NULL.
    import_districts_from_map(c, company, now);
    for (const auto& row :
         c.query("SELECT id, name FROM districts WHERE company_id = ?", {company}))
        districts[row.text("name")] = row.text("id");

    std::vector<std::string> object_ids;
    int position = 0;
    // Positions start at 1 and follow the table, so object_ids[0] is Ленина, 42 and object_ids[1]
    // is Фрунзе, 15.
    for (const auto& o : demo_objects())
        object_ids.push_back(insert_object(c, company, o, ++position, cities, districts, now));

    // Members of object-scoped roles (the management company's representative) see the first two
    // houses.
    for (const auto& [slug, user_id] : demo.users_by_role) {
        // A slug that matches no staff role, or a role that is not object-scoped, is skipped and
        // that member's objects are left as they are. The access set below takes two ids by index,
        // so the demo table must keep at least two houses.
        const auto* role = accounts::find_staff_role(slug);
        if (!role || !role->object_scoped) continue;
        accounts::set_member_objects(ctx, company, user_id, true,
                                     {json::value(object_ids[0]), json::value(object_ids[1])});
    }

    // The second demo company has a house of its own, so one company's ids can be tried on another.
    if (c.query_one("SELECT 1 FROM companies WHERE id = 'demo-north'")) {
        // The city is "" and not null because insert_object looks it up as a std::string. With
        // both maps empty, city and district end up NULL.
        DemoObject north{"Мира, 3",
                         "г. Северск, ул. Мира, д. 3",
                         56.6100,
                         84.8700,
                         "",
                         nullptr,
                         1,
                         1,
                         {{"Лифт", "1", "ПП-0411", "NR-0001", "70-02-001", "passenger", 9, 400}}};
        insert_object(c, "demo-north", north, 1, {}, {}, now);
    }
}

}  // namespace

// Only registers the function under the name "objects"; no rows are written at this point.
void register_demo(Context& ctx) { ctx.add_demo_seeder("objects", seed); }

// Gives six houses: the five of the main demo company and the one of the second. That last one
// repeats the address and point written in seed, so a change to either place must be made in both.
std::vector<MapHouse> demo_houses() {
    std::vector<MapHouse> out;
    for (const auto& o : demo_objects()) out.push_back({o.address, o.lat, o.lon});
    out.push_back({"г. Северск, ул. Мира, д. 3", 56.6100, 84.8700});
    return out;
}

}  // namespace orvex::objects
