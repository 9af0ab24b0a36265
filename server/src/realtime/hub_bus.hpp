#pragma once
// The cross-process bus of the hub: several processes on one PostgreSQL database hear each
// other through its notices on one channel. Each notice is a JSON object with the sender's
// node id in "n" and an "op": "flush" (a user's feed grew), "box" (a chat's box changed) or
// "frame" (a frame to hand to the company's connections, all, some "users" or all but
// "not_user"). Every process beats in `realtime_nodes`; presence across processes is counted
// in `realtime_presence`. The Hub members for it (start_bus, heartbeat, bus_send, on_bus,
// presence_changes_everywhere) live in hub_bus.cpp.

#include "realtime/hub.hpp"
