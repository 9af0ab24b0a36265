#pragma once
// The tickets' request fields: wire names, limits and messages, in one place.
#include "http/body.hpp"
#include "tickets/limits.hpp"

namespace orvex::tickets::fields {

// The longest text of a ticket the server takes where no typed-text limit applies (names the
// client copies in, history titles).
inline constexpr std::size_t kFreeText = 1'000'000;

// A text column of the wire-to-column table, stored as given (not trimmed); the typed texts
// stop at the ticket text limit.
inline http::TextField column_text(std::string_view wire) {
    if (const auto* limit = ticket_text_limit(wire))
        return http::TextField{wire, kTicketTextMax, "Заполните поле.", limit->message, false};
    return http::TextField{wire, kFreeText, "Заполните поле.", "Слишком длинный текст.", false};
}
inline http::TimeField column_time(std::string_view wire) { return http::TimeField{wire}; }

inline const http::TextField id{"id", 64, "Укажите идентификатор заявки.", "Слишком длинный текст.",
                                false};
inline const http::TextField object_id{"objectId", 200, "Укажите объект."};
inline const http::TextField lift_id{"liftId", 200, "Укажите лифт.", "Слишком длинный текст.",
                                     false};
inline const http::TextField description{"description", kTicketTextMax, "Опишите, что случилось.",
                                         ticket_text_limit("description")->message};
inline const http::TextField ticket_type{"ticketType", 200, "Укажите тип заявки."};
inline const http::TextField status{"status", 64, "Укажите статус."};
inline const http::TimeField expected_updated_at{"expectedUpdatedAt"};
inline const http::TextField mechanic_id{"assignedMechanicId", 200, "Укажите исполнителя.",
                                         "Слишком длинный текст.", false};
inline const http::TextField mechanic_name{"assignedMechanicName", kFreeText, "Заполните поле.",
                                           "Слишком длинный текст.", false};
inline const http::TextField timeline_title{"timelineEventTitle", kFreeText, "Заполните поле.",
                                            "Слишком длинный текст.", false};
inline const http::ChoiceField quick_action{
    "action", {"approve", "reject"}, "Действие: одобрить или отклонить."};

// The management company's report.
inline const http::TextField report_updated_at{"updatedAt", 64, "Заполните поле.",
                                               "Слишком длинный текст.", false};
inline const http::TextField report_description{"description", kTicketTextMax,
                                                "Заполните обращение в заявке и отчете.",
                                                ticket_text_limit("description")->message};
inline const http::TextField report_work{"work", kTicketTextMax,
                                         "Заполните выполненные работы в заявке и отчете.",
                                         ticket_text_limit("work")->message};

// The fault journal's export.
inline const http::ChoiceField journal_kind{"kind", {"lift", "comm"}, "Журнал: lift или comm."};
inline const http::DateField journal_from{"from"};
inline const http::DateField journal_to{"to"};
inline const http::TextField journal_object{"objectId", 200};
inline const http::TextField journal_lift{"liftId", 200};
inline const http::TextField journal_number{"journalNumber", 200};
inline const http::IdsField journal_tickets{"ticketIds", 10000};

// Test surface switches.
inline const http::IntegerField sync_page_size{"size", 1, 100000,
                                               "Размер страницы: от 1 до 100000."};
inline const http::IntegerField lost_answers{"times", 0, 1000, "Число ответов: от 0 до 1000."};

}  // namespace orvex::tickets::fields
