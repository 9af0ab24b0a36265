// The demo company's key journal: on the last house an outside inspector's issue that came back
// the next day; on the house before it the engineer's set still out well beyond the norm.
#include "maintenance/keys.hpp"
#include "objects/records.hpp"

namespace orvex::maintenance {

namespace {

constexpr std::int64_t kHour = 3'600'000;

// Hours count back from the moment of seeding, so the rows keep the same age whenever the demo is
// created. Empty strings mean absent values: an empty role keeps the literal holder, an empty org
// or position is stored as null.
struct DemoIssue {
    std::size_t from_end;  // which house, counted from the last one
    const char* holder;
    const char* org;
    const char* position;
    const char* role;  // the demo employee holding it, or empty
    std::int64_t issued_hours_ago;
    std::int64_t returned_hours_ago;  // 0: still out
    const char* note;
};

// The first set was out for 72 - 50 = 22 hours; the second has been out for 30 and stays open.
// from_end starts at 1, because seeding indexes with from_end - 1 and a 0 would wrap around.
constexpr DemoIssue kIssues[] = {
    {1, "Соловьев Андрей Павлович", "Ростехнадзор", "Инспектор", "", 72, 50,
     "Ежегодное освидетельствование"},
    {2, "", "", "", "mechanic", 30, 0, "Замена канатоведущего шкива"},
};

}  // namespace

void seed_key_demo(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    const auto now = ctx.clock.now_ms();
    auto houses = c.query(
        "SELECT o.id AS id, r.id AS room_id, r.label AS room_label, s.id AS set_id, "
        "s.label AS set_label FROM objects o JOIN machine_rooms r ON r.object_id = o.id "
        "JOIN key_sets s ON s.room_id = r.id WHERE o.company_id = ? AND s.state = 'active' "
        "ORDER BY o.position DESC, o.id DESC, s.created_at, s.id",
        {demo.company_id});
    // The query gives a row per active set with the rows of one house side by side, so comparing
    // with the last kept id is enough to keep the earliest created set of each house. Without o.id
    // in the ORDER BY, houses sharing a position could interleave and appear twice.
    std::vector<db::Row> places;  // one set per house, last house first
    for (const auto& h : houses)
        if (places.empty() || places.back().text("id") != h.text("id")) places.push_back(h);
    auto chief = demo.users_by_role.find("chief_engineer");
    // Without a chief engineer both issuer values stay empty strings and the rows are still
    // written.
    std::string issuer_id = chief == demo.users_by_role.end() ? "" : std::to_string(chief->second);
    std::string issuer_name;
    if (!issuer_id.empty())
        if (auto u = c.query_one("SELECT full_name FROM users WHERE id = ?", {chief->second}))
            issuer_name = u->text("full_name");
    std::int64_t number = 0;
    for (const auto& d : kIssues) {
        // A company with fewer houses gets fewer rows. The number grows only at the insert, so
        // skipped entries leave no gaps.
        if (d.from_end > places.size()) continue;
        const auto& place = places[d.from_end - 1];
        std::string holder = d.holder;
        db::Value holder_id = nullptr;
        if (*d.role) {
            auto it = demo.users_by_role.find(d.role);
            if (it == demo.users_by_role.end()) continue;
            holder_id = std::to_string(it->second);
            if (auto u = c.query_one("SELECT full_name FROM users WHERE id = ?", {it->second}))
                holder = u->text("full_name");
        }
        const auto issued = now - d.issued_hours_ago * kHour;
        const bool back = d.returned_hours_ago > 0;
        const auto returned = now - d.returned_hours_ago * kHour;
        c.execute(
            "INSERT INTO key_issues (id, company_id, short_id, object_id, machine_room_id, "
            "machine_room_label, key_set_id, key_set_label, holder_user_id, holder_name, "
            "holder_org, holder_position, note, issued_at, issued_by_id, issued_by_name, "
            "returned_at, received_by_id, received_by_name, created_at, updated_at) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {objects::new_id(), demo.company_id, ++number, place.text("id"), place.text("room_id"),
             place.text("room_label"), place.text("set_id"), place.text("set_label"), holder_id,
             holder, *d.org ? db::Value(std::string(d.org)) : db::Value(nullptr),
             *d.position ? db::Value(std::string(d.position)) : db::Value(nullptr),
             std::string(d.note), issued, issuer_id, issuer_name,
             back ? db::Value(returned) : db::Value(nullptr),
             back ? db::Value(issuer_id) : db::Value(nullptr),
             back ? db::Value(issuer_name) : db::Value(nullptr), issued, issued});
    }
    // Leaves the counter at the last seeded number, so the next issue taken from it continues the
    // journal: after 1 and 2 comes 3. The insert has no conflict clause, so the company must not
    // have a counter row yet.
    if (number > 0)
        c.execute("INSERT INTO key_issue_counters (company_id, last_number) VALUES (?, ?)",
                  {demo.company_id, number});
}

}  // namespace orvex::maintenance
