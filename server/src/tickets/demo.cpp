// A few tickets of the demo company, on its demo objects when the register has seeded them.
#include "tickets/demo.hpp"

#include "objects/register.hpp"
#include "tickets/tickets.hpp"

#include <array>

namespace orvex::tickets {

namespace json = boost::json;

namespace {

struct DemoTicket {
    const char* type;
    const char* status;
    const char* description;
    const char* field_stage;
    int hours_ago;
};

constexpr std::array kDemoTickets{
    DemoTicket{"stuck", "new", "Застревание в кабине, в лифте двое взрослых", nullptr, 1},
    DemoTicket{"stopped", "in_progress", "Лифт не работает, горит индикатор перегрузки", "enRoute",
               3},
    DemoTicket{"emergency", "new", "Двери закрываются с рывком и шумом", nullptr, 6},
    DemoTicket{"intercom", "waiting", "Не работает переговорное устройство в кабине", nullptr, 26},
    DemoTicket{"emergency", "completed", "Не горит освещение кабины", nullptr, 50},
};

std::string demo_ticket_id(std::size_t n) {
    // Fixed ids keep the demo reproducible between runs of the seeder on fresh data.
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012zu", n + 1);
    return buf;
}

}  // namespace

void seed_demo_tickets(Context& ctx, const DemoCompany& demo) {
    auto& c = ctx.conn();
    auto places = objects::first_places(c, demo.company_id, 5);
    if (places.empty())
        places.push_back({"demo-object-1", "ул. Ленина, 10", std::nullopt, std::nullopt});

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

    const auto now = ctx.clock.now_ms();
    for (std::size_t i = 0; i < kDemoTickets.size(); ++i) {
        const auto& d = kDemoTickets[i];
        const auto& place = places[i % places.size()];
        const std::int64_t at = now - std::int64_t{d.hours_ago} * 3600 * 1000;
        json::object f{
            {"objectId", place.object_id},
            {"objectName", place.object_name},
            {"liftId", place.lift_id ? json::value(*place.lift_id) : json::value(nullptr)},
            {"liftName", place.lift_name ? json::value(*place.lift_name) : json::value(nullptr)},
            {"description", d.description},
            {"ticketType", d.type},
            {"status", d.status},
            {"source", "manual"},
            {"createdAt", iso8601(at)},
            {"creatorId", creator.empty() ? json::value(nullptr) : json::value(creator)},
            {"creatorName", name_of(creator)},
            {"timeline",
             json::array{json::object{{"type", "created"}, {"timestamp", iso8601(at)}}}},
        };
        std::string status = d.status;
        if (status != "new") {
            f["assignedMechanicId"] =
                engineer.empty() ? json::value(nullptr) : json::value(engineer);
            f["assignedMechanicName"] = name_of(engineer);
            f["acceptedAt"] = iso8601(at + 10 * 60 * 1000);
        }
        if (d.field_stage) f["fieldStage"] = d.field_stage;
        if (std::string_view(d.type) == "stuck" || std::string_view(d.type) == "stopped")
            f["eventTime"] = iso8601(at);
        if (status == "completed") f["completionReport"] = "Заменена лампа освещения кабины.";
        insert_ticket(c, now, demo.company_id, demo_ticket_id(i), f);
    }
}

}  // namespace orvex::tickets
