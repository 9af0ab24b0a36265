/*
 * Describes the inputs of the key journal once, so that the code reading a request body and the
 * limits it applies cannot drift apart. The handlers pass these constants to http::Body, which
 * does the reading; being inline, they are shared by all sources that include the header.
 */
#pragma once
// The key journal's request fields: wire names, limits and messages, in one place.
#include "http/body.hpp"

namespace orvex::maintenance::key_fields {

inline const http::TextField object_id{"objectId", 200, "Выберите объект."};
inline const http::TextField room{"room", 500, "Укажите помещение."};
inline const http::TextField machine_room_id{"machineRoomId", 200, "Выберите машинное помещение."};
inline const http::TextField key_set_id{"keySetId", 200, "Выберите свободный комплект в обороте."};
inline const http::TextField holder_user_id{"holderUserId", 200, "Выберите сотрудника."};
inline const http::TextField holder_name{"holderName", 300, "Укажите Ф.И.О. получателя."};
inline const http::TextField holder_org{"holderOrg", 300};
inline const http::TextField holder_position{"holderPosition", 300};
inline const http::TextField note{"note", 2000};
inline const http::IdsField ids{"ids", 200, "Выберите записи."};
inline const http::TextField reason{"reason", 200, "Укажите причину аннулирования."};

// The printed journal.
inline const http::TextField export_object{"objectId", 200};
// Optional when exporting: a missing number becomes an empty string and its line is left out of
// the header.
inline const http::TextField export_number{"journalNumber", 200};
inline const http::DateField from{"from"};
inline const http::DateField to{"to"};

// Test surface.
inline const http::TextField company{"company", 200, "Укажите компанию."};
// The upper limit is 8760 hours; 0 is allowed and switches the overdue mark off, see
// key_issue_overdue.
inline const http::IntegerField norm{"returnNormHours", 0, 24 * 365, "Укажите число часов."};

}  // namespace orvex::maintenance::key_fields
