#pragma once
#include "app/context.hpp"

namespace orvex::chat {
// The demo company's chats: the dispatch room with everyone, an announcements channel, direct
// chats with a few messages and a chat with the system account.
void seed_demo_chats(Context& ctx, const DemoCompany& demo);
}  // namespace orvex::chat
