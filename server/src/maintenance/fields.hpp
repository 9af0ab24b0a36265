/*
 * Declares the request fields of the maintenance plan as shared constants, each tying a JSON key
 * to its limits and, where given, the message shown to the user. Handlers pass these constants to
 * http::Body, as update_settings in fleet.cpp does, so a key and its text are spelled once. Checks
 * that depend on meaning, such as number ranges, stay with the handler. Inline makes each constant
 * a single object across all the sources that include the header.
 */
#pragma once
// The maintenance plan's request fields: wire names, limits and messages, in one place.
#include "http/body.hpp"

namespace orvex::maintenance::fields {

// Shared by the report and by the fields column_text builds, so changing it moves the limit for
// both.
inline constexpr std::size_t kText = 20'000;
inline constexpr std::size_t kMaxIds = 200;

// For text fields whose wire name is chosen by the caller; they all get the same limit and
// messages.
inline http::TextField column_text(std::string_view wire) {
    return http::TextField{wire, kText, "Заполните поле.", "Слишком длинный текст.", false};
}

// Records
inline const http::TextField lift_id{"liftId", 200, "Выберите лифт.", "Слишком длинный текст.",
                                     false};
inline const http::TextField work_type{"workType", 200, "Укажите вид работ."};
inline const http::DateField date{"date"};
inline const http::ChoiceField status{
    "status", {"planned", "completed"}, "Проверьте введенные данные"};
inline const http::TextListField media{"reportMediaUrls", 100, 2000, "Неверный список файлов."};
inline const http::IdsField record_ids{"ids", 1000, "Передайте список записей."};

// Schedule
inline const http::TextField asset_id{"assetId", 200, "Выберите лифт.", "Слишком длинный текст.",
                                      false};
// Seven characters fit a month written as 2024-03. The length alone does not prove the format, so
// a handler still has to check it.
inline const http::TextField period{"period", 7, "Укажите месяц."};
inline const http::ChoiceField produces{
    "produces", {"maintenance", "inspection"}, "Проверьте введенные данные"};
inline const http::TextField report{"report", kText, "Заполните поле.", "Слишком длинный текст.",
                                    false};
inline const http::DateField shifted_to{"shiftedTo"};
inline const http::TextField reason{"reason", 200, "Выберите причину."};
inline const http::BoolField drop{"drop"};
inline const http::IdsField asset_ids{"assetIds", kMaxIds, "Передайте список лифтов."};
inline const http::ObjectField scope{"scope", 1, "Проверьте введенные данные"};
inline const http::TextField mechanic_id{"mechanicId", 200, "Выберите механика.",
                                         "Слишком длинный текст.", false};
inline const http::TextField object_id{"objectId", 200, "Выберите дом.", "Слишком длинный текст.",
                                       false};
inline const http::BoolField dry_run{"dryRun"};

// Regime rule
inline const http::ObjectField anchor{"anchor", 1, "Проверьте введенные данные"};
inline const http::TextField anchor_mode{"mode", 16, "Проверьте введенные данные"};
// Uses the same wire key as the record's date above, under a constant of its own.
inline const http::DateField anchor_date{"date"};
inline const http::ObjectField day_rule{"dayRule", 1, "Проверьте введенные данные"};
inline const http::BoolField avoid_weekend{"avoidWeekend"};
// The stored regime versions carry the same words: the demo seed writes "house".
inline const http::ChoiceField source{
    "source", {"fleet", "house", "lift"}, "Проверьте введенные данные"};
inline const http::DateField effective_from{"effectiveFrom"};
inline const http::BoolField reset_own{"resetOwn"};

// Settings
inline const http::IntegerField lifts_per_day{"liftsPerDay"};
// At most one entry per weekday. update_settings reads each entry as a single digit from 1 to 7
// and refuses an empty list.
inline const http::IdsField workdays{"workdays", 7, "Выберите хотя бы один рабочий день"};
// update_settings holds this between 1 and kMaxPlanDay.
inline const http::IntegerField plan_day{"planDay"};
inline const http::BoolField push_enabled{"pushEnabled"};
inline const http::BoolField configured{"configured"};

// Test surface
inline const http::TextField company{"company", 200, "Укажите компанию."};
inline const http::ObjectField days{"days", 1000, "Неверный список дней."};
inline const http::TextField day_kind{"kind", 16, "Укажите вид дня."};

// The maintenance journal's export.
inline const http::ChoiceField export_format{"format", {"pdf"}, "Формат журнала: pdf."};
inline const http::TextField export_number{"journalNumber", 200};
// Same wire key as object_id above, but declared without a message of its own.
inline const http::TextField export_object{"objectId", 200};
inline const http::IdsField export_lifts{"liftIds", 1000};
inline const http::DateField export_from{"from"};
inline const http::DateField export_to{"to"};

}  // namespace orvex::maintenance::fields
