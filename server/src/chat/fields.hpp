/*
 * Describes the JSON keys of the chat requests, with limits and error texts where given, as
 * constants that the route handlers pass to Body accessors such as required_text, boolean or ids.
 */
#pragma once
// Request fields of the chat area: wire names, limits and messages, in one place.
#include "http/body.hpp"

namespace orvex::chat::fields {

inline const http::ChoiceField chat_type{"type", {"direct", "group"}, "Неизвестный тип чата."};
inline const http::TextField title{"title", 128, "Укажите название чата.", "Слишком длинное название."};
inline const http::TextField image_url{"imageUrl", 2000};
inline const http::TextField participant_id{"participant_id", 200, "Укажите собеседника."};
inline const http::IdsField participant_ids{"participant_ids", 1000, "Передайте список участников."};
inline const http::BoolField broadcast{"broadcast"};

// Shares the wire name "type" with chat_type, but this one is read when a message is posted and
// that one when a chat is created.
inline const http::TextField message_type{"type", 32};
inline const http::TextField content{"content", 10000, "Введите текст сообщения.",
                                     "Сообщение слишком длинное."};
inline const http::TextField temp_id{"temp_id", 200};
inline const http::TextField reply_to_id{"reply_to_id", 200};
inline const http::TextField message_id{"message_id", 200, "Укажите сообщение."};

inline const http::BoolField unread{"unread"};
inline const http::BoolField pinned{"pinned"};
inline const http::BoolField archived{"archived"};
inline const http::BoolField muted{"muted"};
// Read only when `muted` is true, so unmuting ignores it.
inline const http::TimeField muted_until{"mutedUntil"};
inline const http::IdsField chat_ids{"chatIds", 100, "Передайте список чатов."};

}  // namespace orvex::chat::fields
