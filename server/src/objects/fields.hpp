/*
 * Builds the constant descriptors that request readers hand to http::Body, as read_new_lifts does
 * with the list of lifts and read_lift with the fields of one lift. A descriptor holds no request
 * data, so the same one serves both adding and changing: lift_location is used by read_lift and by
 * read_lift_change. The variables are inline, so the sources that include them share one
 * definition. Shared limits and messages are constexpr and stand above the descriptors built from
 * them.
 */
#pragma once
// The register's request fields: wire names, limits and messages, in one place.
#include "http/body.hpp"

namespace orvex::objects::fields {

using http::ChoiceField;
using http::IdsField;
using http::IntegerField;
using http::NumberField;
using http::ObjectField;
using http::TextField;
using http::TextListField;

inline constexpr std::size_t kText = 2000;
inline constexpr std::size_t kMaxMedia = 100;
// Upper bound for whole numbers of different kinds, counts as well as durationMs; read as
// milliseconds, 1,000,000,000 is about eleven and a half days.
inline constexpr std::int64_t kMaxCount = 1'000'000'000;

// ---- objects ----
inline constexpr std::string_view kCoordinatesInvalid =
    "Укажите широту от −90 до 90 и долготу от −180 до 180 или очистите обе координаты.";
inline constexpr std::string_view kCountsInvalid =
    "Количество корпусов и подъездов должно быть целым неотрицательным числом.";
inline const TextField title{"title", kText, "Укажите название объекта."};
inline const TextField address{"address", kText};
inline const TextField house_guid{"houseGuid", kText};
inline const TextField city_id{"cityId", kText};
inline const TextField district_id{"districtId", kText};
// Latitude and longitude carry the same message because it speaks of the pair, so a mistake in
// either one gets the same answer.
inline const NumberField lat{"lat", -90, 90, kCoordinatesInvalid};
inline const NumberField lon{"lon", -180, 180, kCoordinatesInvalid};
inline const IntegerField buildings_count{"buildingsCount", 0, kMaxCount, kCountsInvalid};
inline const IntegerField entrances_count{"entrancesCount", 0, kMaxCount, kCountsInvalid};
inline const IntegerField geo_precision{"geoPrecision", 0, kMaxCount, "Неверный код точности."};
inline const TextListField images{"images", kMaxMedia, kText, "Неверный список фото."};
inline const ObjectField videos{"videos", kMaxMedia, "Неверный список видео."};
inline const TextField video_key{"key", kText, "Неверный список видео."};
inline const TextField video_poster{"poster", kText};
inline const IntegerField video_duration{"durationMs", 0, kMaxCount, "Неверный список видео."};
// The lift order route reads the lift ids in their wanted order from this list.
inline const IdsField order_ids{"ids"};
inline const http::BoolField portal_enabled{"enabled", "Укажите, включен ли доступ."};

// ---- lifts ----
inline constexpr std::string_view kLiftNumbersInvalid =
    "Количество остановок и грузоподъемность должны быть целыми неотрицательными числами.";
// read_new_lifts compares the list's size with this field's max_count before it reads the entries.
// It also finds the list by the literal "lifts", so a new wire name must be changed there too.
inline const ObjectField lifts{"lifts", 1000, "Неверное описание лифта."};
inline const TextField lift_location{"location", kText};
inline const TextField lift_entrance{"entrance", kText};
inline const TextField lift_model{"modelName", kText};
inline const TextField factory_number{"factoryNumber", kText};
inline const TextField registration_number{"registrationNumber", kText};
// read_lift_change tests for the literal "kind" before it uses this field, so the two names must
// stay equal. room_kind has the same wire name but its own set of values.
inline const ChoiceField lift_kind{
    "kind", {"passenger", "freight"}, "Вид лифта: пассажирский или грузовой."};
// The lift readers turn an absent stopsCount or capacity into 0, which lies inside the range.
// read_lift_change repeats both wire names as literals.
inline const IntegerField stops_count{"stopsCount", 0, kMaxCount, kLiftNumbersInvalid};
inline const IntegerField capacity{"capacity", 0, kMaxCount, kLiftNumbersInvalid};

// ---- machine rooms ----
inline const TextField room_label{"label", kText, "Укажите название помещения."};
inline const ChoiceField room_kind{"kind",
                                   {"machine", "block", "mrl"},
                                   "Тип помещения: машинное, блочное или без машинного помещения."};
inline const TextField room_entrance{"entrance", kText};
inline const TextField floor_label{"floorLabel", kText};
inline const TextField address_override{"addressOverride", kText};
inline const TextField room_note{"note", kText};
inline const TextListField room_photos{"photos", kMaxMedia, kText, "Неверный список фото."};
inline const IdsField room_lift_ids{"liftIds"};

// ---- key sets ----
inline const TextField key_set_label{"label", kText, "Укажите название комплекта."};
// The range starts at 1, while the other whole-number fields here start at 0.
inline const IntegerField keys_count{"keysCount", 1, kMaxCount,
                                     "Количество ключей — целое число от 1."};
inline const TextListField opens{"opens", kMaxMedia, kText, "Неверный список «Что открывает».",
                                 true};
inline const TextField storage{"storage", kText};
inline const ChoiceField key_set_state{
    "state",
    {"active", "lost", "retired"},
    "Состояние комплекта: в обороте, утерян или выведен из обращения."};

// ---- districts and cities (the required message is the list's own) ----
inline constexpr std::size_t kNameLength = 200;

}  // namespace orvex::objects::fields
