#pragma once
// Request fields of this area: wire names, limits and messages, in one place. Secrets and codes
// are taken as typed (not trimmed).
#include "http/body.hpp"

namespace orvex::realtime::fields {

inline const http::TextField chat_id{"chatId", 200, "Укажите чат.", "Слишком длинный текст.", false};
inline const http::TextField company{"company", 200, "Укажите компанию.", "Слишком длинный текст.", false};
inline const http::TextField kind{"kind", 64, "Укажите вид.", "Слишком длинный текст.", false};
inline const http::TextField login{"login", 200, "Укажите логин.", "Слишком длинный текст.", false};
inline const http::TextField message_id{"messageId", 200, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::IntegerField pts_count{"ptsCount"};
inline const http::BoolField refuse{"refuse"};
inline const http::TextField resource{"resource", 200, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::IntegerField seconds{"seconds"};
inline const http::IntegerField user_id{"userId"};

}  // namespace orvex::realtime::fields
