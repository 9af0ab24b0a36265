#pragma once
// Request fields of this area: wire names, limits and messages, in one place. Secrets and codes
// are taken as typed (not trimmed).
#include "http/body.hpp"

namespace orvex::files::fields {

inline const http::IntegerField chunk_size{"chunkSize"};
inline const http::TextField content_type{"contentType", 200, "Заполните поле.",
                                          "Слишком длинный текст.", false};
inline const http::TextField context{"context", 64, "Заполните поле.", "Слишком длинный текст.",
                                     false};
inline const http::TextField filename{"filename", 255, "Заполните поле.", "Слишком длинный текст.",
                                      false};
inline const http::TextField sha256{"sha256", 128, "Заполните поле.", "Слишком длинный текст.",
                                    false};
inline const http::IntegerField size{"size"};

}  // namespace orvex::files::fields
