#pragma once
// Request fields of this area: wire names, limits and messages, in one place. Secrets and codes
// are taken as typed (not trimmed).
#include "http/body.hpp"

namespace orvex::accounts::fields {

inline const http::TextField company{"company", 200, "Укажите компанию.", "Слишком длинный текст.", false};
inline const http::TextField login{"login", 200, "Укажите логин.", "Слишком длинный текст.", false};
inline const http::TextField new_password{"newPassword", 1024, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField old_password{"oldPassword", 1024, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField password{"password", 1024, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField refresh_token{"refresh_token", 4096, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField status{"status", 32, "Заполните поле.", "Слишком длинный текст.", false};

}  // namespace orvex::accounts::fields
