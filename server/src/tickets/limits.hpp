#pragma once
// Length limits of a ticket's typed texts. The web client holds the same number
// (client/src/cabinet/tickets/model.ts, TICKET_TEXT_MAX) and counts the same way: characters
// (code points), not bytes. tickets/fields.hpp puts them on the request fields.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::tickets {

inline constexpr std::size_t kTicketTextMax = 5000;

inline std::string text_too_long_message(std::string_view label) {
    return "Поле «" + std::string(label) + "» длиннее " + std::to_string(kTicketTextMax) +
           " символов. Сократите текст.";
}

struct TextLimit {
    std::string_view wire;
    std::string message;  // the refusal above the limit
};

// Every field a person types into: the ticket's own and the management company report's.
inline const std::array<TextLimit, 4>& ticket_text_limits() {
    static const std::array<TextLimit, 4> limits{
        TextLimit{"description", text_too_long_message("Описание")},
        TextLimit{"completionReport", text_too_long_message("Отчет о работе")},
        TextLimit{"entrance", text_too_long_message("Подъезд")},
        TextLimit{"work", text_too_long_message("Выполненные работы")},
    };
    return limits;
}

inline const TextLimit* ticket_text_limit(std::string_view wire) {
    for (const auto& l : ticket_text_limits())
        if (l.wire == wire) return &l;
    return nullptr;
}

}  // namespace orvex::tickets
