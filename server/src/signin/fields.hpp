/*
 * Declares the request fields that the sign-in handlers read, so that a handler names an object
 * here instead of repeating a key, a limit and the messages for a missing or overlong value. The
 * quoted key is the contract with clients, while the C++ name is free to differ from it.
 */
#pragma once
// Request fields of this area: wire names, limits and messages, in one place. Secrets and codes
// are taken as typed (not trimmed).
#include "http/body.hpp"

namespace orvex::signin::fields {

inline const http::TextField ceremony_id{"ceremony_id", 200, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField code{"code", 64, "Заполните поле.", "Слишком длинный текст.", false};
// Wider than the 128 characters valid_pkce_verifier accepts, so a verifier of 200 fits the field
// but is refused in the exchange.
inline const http::TextField code_verifier{"codeVerifier", 256, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField company{"company", 200, "Укажите компанию.", "Слишком длинный текст.", false};
inline const http::TextField company_name{"company_name", 200, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField credential_id{"credentialId", 1024, "Укажите ключ.", "Слишком длинный текст.", false};
inline const http::TextField email{"email", 320, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField email_code{"email_code", 64, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField full_name{"full_name", 200, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField inn{"inn", 32, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField login{"login", 200, "Укажите логин.", "Слишком длинный текст.", false};
// Names a messenger user, looked up as the subject of a "max" identity; it is not an upper bound.
inline const http::TextField max_user{"maxUser", 200, "Укажите пользователя.", "Слишком длинный текст.", false};
inline const http::TextField name{"name", 200, "Заполните поле.", "Слишком длинный текст.", false};
// Keep this no higher than the 1024 bytes password_matches accepts, or a longer password could be
// stored and then never match.
inline const http::TextField new_password{"newPassword", 1024, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField password{"password", 1024, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField public_key{"publicKey", 8192, "Укажите ключ.", "Слишком длинный текст.", false};
inline const http::TextField recovery_code{"recovery_code", 64, "Заполните поле.", "Слишком длинный текст.", false};
inline const http::TextField redirect_uri{"redirectUri", 2000, "Заполните поле.", "Слишком длинный текст.", false};
// The messenger confirmation reads a missing value as false, that is, as consent.
inline const http::BoolField reject{"reject"};
// Passkey registration reads a missing value as 0.
inline const http::IntegerField sign_count{"signCount"};
inline const http::TextField token{"token", 4096, "Укажите ссылку.", "Слишком длинный текст.", false};
inline const http::TextField totp_token{"totp_token", 4096, "Заполните поле.", "Слишком длинный текст.", false};

// Parts of a passkey answer (base64url).
inline const http::TextField raw_id{"rawId", 4096};
// The passkey answer's own "id", used when rawId is missing or cannot be decoded. It is separate
// from credential_id above, which registration reads under another key.
inline const http::TextField credential_id_part{"id", 4096};
// The limit applies to the encoded text: 65536 base64url characters hold 49152 bytes.
inline const http::TextField client_data{"clientDataJSON", 65536};
inline const http::TextField authenticator_data{"authenticatorData", 65536};
inline const http::TextField signature{"signature", 65536};
// Optional; when it decodes to something, it must be the decimal id of the key's owner.
inline const http::TextField user_handle{"userHandle", 4096};

}  // namespace orvex::signin::fields
