#pragma once
// Request fields of this area: wire names, limits and messages, in one place. Secrets and codes
// are taken as typed (not trimmed).
#include "http/body.hpp"

namespace orvex::app_fields {

inline const http::IntegerField advance_ms{"advance_ms"};
inline const http::IntegerField delay_ms{"delay_ms"};
inline const http::TextField method{"method", 16, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::IntegerField now{"now"};
inline const http::TextField path{"path", 2000, "Укажите путь.", "Слишком длинный текст.", false};
inline const http::BoolField reset{"reset"};
inline const http::IntegerField status{"status"};
inline const http::IntegerField times{"times"};

}  // namespace orvex::app_fields
