// A few tickets of the demo company, on its demo objects when the register has seeded them.
#include "tickets/demo.hpp"

#include "objects/register.hpp"
#include "tickets/tickets.hpp"

#include <array>

namespace orvex::tickets {

namespace json = boost::json;

namespace {

// Minutes after creation at which a ticket reached each step; -1 for a step it has not reached.
// Every ticket is one the server itself could have written: accepted tickets carry the events
// an acceptance writes, a ticket on the way has its departure time, a finished one its
// completion event and report.
struct DemoTicket {
    const char* type;
    const char* status;
    const char* description;
    const char* field_stage;
    // Creation time, counted back from the moment of seeding; the minute fields below count
    // forward from it.
    int hours_ago;
    int accepted = -1;
    int en_route = -1;
    int arrived = -1;
    int paused = -1;
    int completed = -1;
    // Null leaves the completion report unset. A paused ticket uses this field too, for the reason
    // of the pause.
    const char* report = nullptr;
    const char* source = "manual";
    bool without_object = false;
};

// Rows are filled by position, and members left off keep their defaults, so a new member belongs
// at the end of the struct. The index of a row also decides its ticket id and its place, so
// inserting a row in the middle shifts both for those after it.
constexpr std::array kDemoTickets{
    DemoTicket{"stuck", "new", "Застревание в кабине, в лифте двое взрослых", nullptr, 1},
    DemoTicket{"stopped", "in_progress", "Лифт не работает, горит индикатор перегрузки", "enRoute",
               3, 10, 15},
    DemoTicket{"emergency", "new", "Двери закрываются с рывком и шумом", nullptr, 6},
    DemoTicket{"intercom", "waiting", "Не работает переговорное устройство в кабине", nullptr, 26,
               20, 25, 60, 90, -1, "Работы приостановлены — Ожидание запчастей"},
    DemoTicket{"emergency", "completed", "Не горит освещение кабины", nullptr, 50, 10, 15, 50, -1,
               120, "Заменена лампа освещения кабины."},
    // Waiting for review: from a resident's chat bot and from a call, one without an object.
    DemoTicket{"emergency", "proposed", "Не работает кнопка вызова на третьем этаже", nullptr, 2,
               -1, -1, -1, -1, -1, nullptr, "resident_bot"},
    DemoTicket{"stopped", "proposed", "Звонок жителя: лифт стоит с открытыми дверями", nullptr, 4,
               -1, -1, -1, -1, -1, nullptr, "call_transcription", true},
};

// The id depends only on the row index: n = 0 gives 00000000-0000-4000-8000-000000000001. That is
// 36 characters, which fits the buffer with its terminator.
std::string demo_ticket_id(std::size_t n) {
    // Fixed ids keep the demo reproducible between runs of the seeder on fresh data.
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012zu", n + 1);
    return buf;
}

// Builds one timeline entry. An empty title or an actor that is not a string leaves its key out
// instead of storing an empty or null value. The entry id is random, so it differs between runs
// even though the ticket ids do not.
json::object event(const char* type, const std::string& title, std::int64_t at,
                   const json::value& actor) {
    json::object e{{"id", random_token(9)}, {"type", type}, {"timestamp", iso8601(at)}};
    if (!title.empty()) e["title"] = title;
    if (actor.is_string()) e["actor"] = actor;
    return e;
}

}  // namespace

void seed_demo_tickets(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    auto places = objects::first_places(c, demo.company_id, 5);
    if (places.empty())
        places.push_back({"demo-object-1", "ул. Ленина, 10", std::nullopt, std::nullopt});

    // An empty string stands for a role the demo company has no user for; name_of turns it into
    // null without a query, and the id fields below become null as well.
    auto creator = demo.users_by_role.count("dispatcher")
                       ? std::to_string(demo.users_by_role.at("dispatcher"))
                       : "";
    auto engineer = demo.users_by_role.count("mechanic")
                        ? std::to_string(demo.users_by_role.at("mechanic"))
                        : "";
    auto name_of = [&](const std::string& id) -> json::value {
        if (id.empty()) return nullptr;
        auto row = c.query_one("SELECT full_name FROM users WHERE id = ?", {std::stoll(id)});
        return row ? json::value(row->text("full_name")) : json::value(nullptr);
    };
    const json::value creator_name = name_of(creator);
    const json::value engineer_name = name_of(engineer);

    // Read once, so the ages of all the tickets are measured from the same instant.
    const auto now = ctx.clock.now_ms();
    for (std::size_t i = 0; i < kDemoTickets.size(); ++i) {
        const auto& d = kDemoTickets[i];
        // Places are reused in turn when there are fewer of them than tickets: with five places,
        // the sixth ticket (i = 5) takes places[0] again.
        const auto& place = places[i % places.size()];
        const std::int64_t at = now - std::int64_t{d.hours_ago} * 3600 * 1000;
        // Turns minutes after creation into a timestamp in milliseconds; a negative value gives a
        // moment before creation.
        auto step = [&](int minutes) { return at + std::int64_t{minutes} * 60 * 1000; };
        const bool manual = std::string_view(d.source) == "manual";
        json::object f{
            {"objectId", d.without_object ? "" : place.object_id},
            {"objectName", d.without_object ? "" : place.object_name},
            {"liftId", place.lift_id && !d.without_object ? json::value(*place.lift_id)
                                                          : json::value(nullptr)},
            {"liftName", place.lift_name && !d.without_object ? json::value(*place.lift_name)
                                                              : json::value(nullptr)},
            {"description", d.description},
            {"ticketType", d.type},
            {"status", d.status},
            {"source", d.source},
            {"createdAt", iso8601(at)},
            {"creatorId", manual && !creator.empty() ? json::value(creator) : json::value(nullptr)},
            {"creatorName", manual ? creator_name : json::value(nullptr)},
        };
        // Tickets from the bot or a call have no creator, so their first event carries no actor.
        json::array timeline{event("created", "", at, manual ? creator_name : json::value())};
        if (std::string_view(d.type) == "stuck" || std::string_view(d.type) == "stopped")
            f["eventTime"] = iso8601(step(-5));
        if (d.accepted >= 0) {
            // What accepting writes: the status change and the engineer.
            f["assignedMechanicId"] =
                engineer.empty() ? json::value(nullptr) : json::value(engineer);
            f["assignedMechanicName"] = engineer_name;
            f["acceptedAt"] = iso8601(step(d.accepted));
            timeline.push_back(event("statusChanged", "В работе", step(d.accepted), engineer_name));
            if (engineer_name.is_string())
                timeline.push_back(event("mechanicAssigned", std::string(engineer_name.as_string()),
                                         step(d.accepted), engineer_name));
        }
        // The departed ticket that has not arrived is expected 30 minutes after leaving: en_route
        // = 15 puts the arrival estimate 45 minutes after creation. Once there is an arrival time,
        // no estimate is written.
        if (d.en_route >= 0) {
            f["enRouteAt"] = iso8601(step(d.en_route));
            if (d.arrived < 0) f["enRouteEtaAt"] = iso8601(step(d.en_route + 30));
        }
        if (d.arrived >= 0) f["arrivedAt"] = iso8601(step(d.arrived));
        if (d.field_stage) f["fieldStage"] = d.field_stage;
        if (d.report) f["completionReport"] = d.report;
        if (d.paused >= 0)
            timeline.push_back(
                event("statusChanged", "Работы приостановлены", step(d.paused), engineer_name));
        if (d.completed >= 0) {
            timeline.push_back(event("completed", "", step(d.completed), engineer_name));
            // The fault counts as resolved ten minutes before the completion event, and only where
            // an event time was set above.
            if (f.contains("eventTime")) f["resolutionTime"] = iso8601(step(d.completed - 10));
        }
        // Stored last, because the assignment copies the array: an event pushed after this line
        // would not reach the ticket.
        f["timeline"] = timeline;
        insert_ticket(c, now, demo.company_id, demo_ticket_id(i), f);
    }
}

}  // namespace orvex::tickets
