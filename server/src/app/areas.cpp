// Every domain area registers itself here: one declaration and one call per area.
#include "app/areas.hpp"

namespace orvex {

// No header offers these functions, so each declaration must match the definition in its area
// exactly, namespace orvex included. A wrong name or parameter list shows up only when linking.
void register_test_control_routes(http::Router&, Context&);
void register_accounts_routes(http::Router&, Context&);
void register_files_routes(http::Router&, Context&);
void register_realtime_routes(http::Router&, Context&);
void register_signin_routes(http::Router&, Context&);
void register_cabinet_routes(http::Router&, Context&);
void register_objects_routes(http::Router&, Context&);
void register_tickets_routes(http::Router&, Context&);
void register_tickets_lifecycle_routes(http::Router&, Context&);
void register_team_routes(http::Router&, Context&);
void register_team_directory_routes(http::Router&, Context&);
void register_maintenance_routes(http::Router&, Context&);
void register_journal_routes(http::Router&, Context&);
void register_signature_routes(http::Router&, Context&);
void register_appearance_routes(http::Router&, Context&);
void register_trips_routes(http::Router&, Context&);
void register_chat_routes(http::Router&, Context&);

// An area that is declared above but not called here still builds, yet its routes are absent at
// run time. Not every register function belongs in this list: the legal routes are added from
// within register_accounts_routes, and calling them here too would add them twice. Handlers such
// as those of accounts hold ctx by reference, so ctx has to live as long as the router.
void register_areas(http::Router& router, Context& ctx) {
    register_test_control_routes(router, ctx);
    register_accounts_routes(router, ctx);
    register_files_routes(router, ctx);
    register_realtime_routes(router, ctx);
    register_signin_routes(router, ctx);
    register_cabinet_routes(router, ctx);
    register_objects_routes(router, ctx);
    register_tickets_routes(router, ctx);
    register_tickets_lifecycle_routes(router, ctx);
    register_team_routes(router, ctx);
    register_team_directory_routes(router, ctx);
    register_maintenance_routes(router, ctx);
    register_journal_routes(router, ctx);
    register_signature_routes(router, ctx);
    register_appearance_routes(router, ctx);
    register_trips_routes(router, ctx);
    register_chat_routes(router, ctx);
}

}  // namespace orvex
