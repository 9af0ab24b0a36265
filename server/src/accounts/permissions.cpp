/*
 * Holds the fixed tables of access control: the permissions, the built-in roles, the modules and
 * the performer roles. Role lists are not stored as written but computed from the permission
 * catalogue, by exclusion or by name prefix, so a change in the catalogue can change several
 * roles. Each table is built on first use and then shared by reference for the life of the
 * process. Because `staff_roles` asks for the catalogue through its function, the catalogue is
 * ready whichever of the two is called first.
 */
#include "accounts/permissions.hpp"

#include <algorithm>

namespace orvex::accounts {

// Adding an entry here also grants it. The admin and the director get each new permission unless
// it is excluded by name, and other roles get it when its prefix is one of theirs. A new
// "tickets.merge" would go to admin, director, chief_engineer and dispatcher, but not to mechanic,
// whose permissions are listed one by one. A new name under "warehouse." would reach just the
// admin and the director. Check the roles below whenever a name is added or renamed.
const std::vector<PermissionInfo>& permission_catalogue() {
    // The order matters beyond display: the role lists come out in this order, not in the order
    // written in the roles.
    static const std::vector<PermissionInfo> all = {
        {"tickets.list", "Видеть все заявки"},
        {"tickets.list.own_only", "Видеть только свои заявки"},
        {"tickets.create", "Создавать заявки"},
        {"tickets.update.any", "Редактировать любые заявки"},
        {"tickets.assign", "Назначать исполнителей"},
        {"tickets.delete", "Удалять заявки"},
        {"tickets.action.accept", "Принимать заявки в работу"},
        {"tickets.action.complete", "Закрывать заявки"},
        {"tickets.proposed.list", "Видеть предложенные заявки"},
        {"tickets.proposed.approve", "Принимать предложенные заявки"},
        {"tickets.proposed.reject", "Отклонять предложенные заявки"},
        {"tickets.archive.reopen", "Возвращать заявки из архива"},
        {"tickets.export", "Печатать журналы заявок"},
        {"maintenance.view", "Просмотр журнала ТО"},
        {"maintenance.create", "Создавать записи ТО"},
        {"maintenance.assign", "Назначать ТО"},
        {"maintenance.update", "Редактировать свои записи ТО"},
        {"maintenance.update.any", "Редактировать любые записи ТО"},
        {"maintenance.delete.any", "Удалять любые записи ТО"},
        {"maintenance.delete.own", "Удалять свои записи ТО"},
        {"maintenance.export", "Экспортировать журнал ТО"},
        {"maintenance.plan", "Планировать выезды"},
        {"maintenance.complete.any", "Закрывать ТО за другого механика"},
        {"maintenance.plan.own", "Переносить свои выезды"},
        {"maintenance.archive", "Переносить бумажные журналы"},
        {"maintenance.archive.mark", "Размечать свои лифты при переносе"},
        {"journals.preview", "Смотреть журналы без печати"},
        {"inspection.view", "Просмотр журнала осмотров"},
        {"inspection.create", "Планировать осмотры"},
        {"inspection.update", "Проводить осмотры"},
        {"inspection.update.any", "Изменять любые записи осмотра"},
        {"inspection.void", "Аннулировать записи осмотра"},
        {"inspection.complete.any", "Закрывать осмотры за другого механика"},
        {"inspection.export", "Экспортировать журнал осмотров"},
        {"keys.view", "Просмотр журнала выдачи ключей"},
        {"keys.issue", "Выдавать и принимать ключи"},
        {"keys.void", "Аннулировать записи о выдаче ключей"},
        {"keys.export", "Экспортировать журнал выдачи ключей"},
        {"maintdist.view", "Видеть распределение ТО"},
        {"maintdist.propose", "Предлагать распределение"},
        {"maintdist.update", "Редактировать распределение"},
        {"maintdist.approve", "Одобрять распределение"},
        {"maintdist.reject", "Отклонять распределение"},
        {"objects.list", "Видеть объекты"},
        {"objects.create", "Создавать объекты"},
        {"objects.update", "Редактировать объекты"},
        {"objects.delete", "Удалять объекты"},
        {"objects.reorder", "Менять порядок объектов"},
        {"objects.lift.create", "Добавлять лифты"},
        {"objects.lift.update", "Редактировать лифты"},
        {"objects.lift.delete", "Удалять лифты"},
        {"objects.telemetry", "Подробная телеметрия лифта"},
        {"objects.blueprint.manage", "Управлять 3D-паспортом"},
        {"objects.geo_import", "Импорт с карты"},
        {"objects.ai_import", "ИИ-импорт объектов"},
        {"objects.room.manage", "Вести машинные помещения и ключи"},
        {"calls.list", "Видеть записи звонков"},
        {"calls.listen", "Прослушивать звонки"},
        {"calls.delete", "Удалять записи звонков"},
        {"calls.transcribe", "Расшифровывать звонки"},
        {"calls.summary", "ИИ-сводки звонков"},
        {"documents.read", "Читать документы"},
        {"documents.manage", "Управлять документами"},
        {"documents.upload", "Загружать документы объектов и лифтов"},
        {"contracts.view", "Видеть договоры и акты"},
        {"contracts.manage", "Управлять заказчиками, договорами и актами"},
        {"billing.reconciliation.view", "Смотреть акт сверки"},
        {"districts.manage", "Управлять районами"},
        {"cities.manage", "Управлять городами"},
        {"notifications.broadcast", "Рассылать уведомления"},
        {"notifications.digest.run", "Запускать ИИ-сводку"},
        {"reports.create", "Создавать отчеты"},
        {"reports.export", "Экспортировать отчеты"},
        {"shifts.view", "Видеть график смен"},
        {"shifts.manage.any", "Управлять сменами всех"},
        {"users.manage", "Управлять сотрудниками"},
        {"users.stats.edit", "Редактировать статистику"},
        {"tasks.create", "Создавать задачи"},
        {"roles.manage", "Назначать роли сотрудникам"},
        {"org.manage", "Настраивать компанию (реквизиты, оферта)"},
        {"support.contact", "Обращаться в поддержку платформы"},
        {"metrics.summary.view", "Видеть метрики компании"},
        {"integrations.manage", "Управлять интеграциями (API)"},
        {"fleet.view", "Видеть автопарк"},
        {"fleet.manage", "Вести автопарк: машины и механики"},
        {"warehouse.view", "Видеть склад"},
    };
    return all;
}

// Whole names that match exactly, including case; a prefix such as "tickets." is not a permission.
bool is_known_permission(std::string_view name) {
    const auto& all = permission_catalogue();
    return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.name == name; });
}

namespace {
// The whole catalogue without the named entries; an empty list gives everything. A name that is
// not in the catalogue excludes nothing and raises no error, so a misspelt exception leaves the
// permission granted.
std::vector<std::string> all_but(std::initializer_list<std::string_view> except) {
    std::vector<std::string> out;
    for (const auto& p : permission_catalogue())
        if (std::find(except.begin(), except.end(), p.name) == except.end())
            out.emplace_back(p.name);
    return out;
}
// Picks catalogue entries that match a prefix or are named in `extra`, then takes away those in
// `except`. For the accountant, the prefix "contracts." gives two entries and the extras six,
// eight in all. Since the loop walks the catalogue, an entry matched both ways appears once, and
// an extra that the catalogue lacks is dropped silently: a typo there means a missing right, not a
// failure.
std::vector<std::string> with_prefixes(std::initializer_list<std::string_view> prefixes,
                                       std::initializer_list<std::string_view> extra = {},
                                       std::initializer_list<std::string_view> except = {}) {
    std::vector<std::string> out;
    for (const auto& p : permission_catalogue()) {
        bool in = std::find(extra.begin(), extra.end(), p.name) != extra.end();
        // Prefixes are written with their dot, which ends the area name: "maintenance." takes
        // "maintenance.view" but would not take a name from an area called "maintenance2".
        for (auto pre : prefixes)
            if (p.name.starts_with(pre)) in = true;
        // Comes last so that an exception beats both other lists. For the dispatcher,
        // "tickets.delete" is let in by the prefix "tickets." and removed again here.
        if (std::find(except.begin(), except.end(), p.name) != except.end()) in = false;
        if (in) out.emplace_back(p.name);
    }
    return out;
}
}  // namespace

// Each entry gives the slug, title, description, a flag and the computed permissions. The flag is
// true for uk_representative alone, the role whose description speaks of assigned objects. The
// slugs are referred to as plain text elsewhere, in the demo people, in `performer_role_slugs` and
// in `normalize_role_slug`, so renaming one means changing those places too.
const std::vector<StaffRole>& staff_roles() {
    // Roles differ in how they react to a growing catalogue. The mechanic, uk_representative and
    // viewer use no prefix, so they gain nothing until a name is added to their lists. The
    // dispatcher gets the 13 "tickets." entries less two exceptions, plus 18 extras, 29 in all.
    // For the dispatcher and the chief engineer the exception of "tickets.list.own_only" is needed
    // because the prefix would bring it in next to "tickets.list".
    static const std::vector<StaffRole> roles = {
        {"admin", "Администратор", "Полное управление компанией и доступом.", false, all_but({})},
        {"director", "Директор", "Работа компании, команда, договоры и технический парк.", false,
         all_but({"roles.manage", "integrations.manage"})},
        {"chief_engineer", "Главный инженер",
         "Технический контроль, планирование ТО и документы объектов.", false,
         with_prefixes({"tickets.", "maintenance.", "inspection.", "keys.", "maintdist.",
                        "objects.", "documents.", "journals."},
                       {"districts.manage", "cities.manage", "shifts.view", "metrics.summary.view",
                        "reports.create", "reports.export", "fleet.view", "support.contact",
                        "tasks.create", "calls.list"},
                       {"tickets.list.own_only"})},
        {"senior_mechanic", "Старший механик", "Назначение и контроль работ, выполнение работ.",
         false,
         with_prefixes({"journals."}, {"tickets.list",
                                       "tickets.create",
                                       "tickets.update.any",
                                       "tickets.assign",
                                       "tickets.action.accept",
                                       "tickets.action.complete",
                                       "tickets.proposed.list",
                                       "tickets.export",
                                       "maintenance.view",
                                       "maintenance.create",
                                       "maintenance.assign",
                                       "maintenance.update",
                                       "maintenance.update.any",
                                       "maintenance.complete.any",
                                       "maintenance.delete.own",
                                       "maintenance.export",
                                       "maintenance.plan",
                                       "maintenance.plan.own",
                                       "maintenance.archive",
                                       "maintenance.archive.mark",
                                       "inspection.view",
                                       "inspection.create",
                                       "inspection.update",
                                       "inspection.update.any",
                                       "inspection.complete.any",
                                       "inspection.export",
                                       "keys.view",
                                       "keys.issue",
                                       "keys.export",
                                       "maintdist.view",
                                       "maintdist.propose",
                                       "maintdist.update",
                                       "objects.list",
                                       "objects.update",
                                       "objects.lift.update",
                                       "objects.room.manage",
                                       "objects.telemetry",
                                       "documents.read",
                                       "documents.upload",
                                       "shifts.view",
                                       "fleet.view",
                                       "tasks.create"})},
        {"dispatcher", "Диспетчер", "Заявки, смены и ежедневная работа с парком.", false,
         with_prefixes(
             {"tickets."},
             {"maintenance.view", "maintenance.plan", "inspection.view", "keys.view", "keys.issue",
              "maintdist.view", "objects.list", "objects.telemetry", "documents.read",
              "shifts.view", "shifts.manage.any", "fleet.view", "calls.list", "calls.listen",
              "reports.create", "tasks.create", "metrics.summary.view", "journals.preview"},
             {"tickets.list.own_only", "tickets.delete"})},
        {"mechanic", "Механик", "Заявки, ТО, осмотры, ключи и работы на объектах.", false,
         with_prefixes({}, {"tickets.list",
                            "tickets.create",
                            "tickets.action.accept",
                            "tickets.action.complete",
                            "maintenance.view",
                            "maintenance.create",
                            "maintenance.update",
                            "maintenance.delete.own",
                            "maintenance.plan.own",
                            "maintenance.archive.mark",
                            "journals.preview",
                            "inspection.view",
                            "inspection.update",
                            "keys.view",
                            "keys.issue",
                            "maintdist.view",
                            "maintdist.propose",
                            "objects.list",
                            "objects.room.manage",
                            "documents.read",
                            "documents.upload",
                            "shifts.view",
                            "fleet.view"})},
        {"accountant", "Бухгалтер", "Договоры, акты и сверка расчетов.", false,
         with_prefixes({"contracts."},
                       {"billing.reconciliation.view", "documents.read", "reports.create",
                        "reports.export", "objects.list", "metrics.summary.view"})},
        {"uk_representative", "Представитель УК",
         "Заявки, документы и журналы закрепленных объектов.", true,
         with_prefixes({}, {"tickets.list", "tickets.create", "documents.read", "maintenance.view",
                            "inspection.view", "keys.view", "journals.preview", "objects.list"})},
        {"viewer", "Только просмотр", "Просмотр рабочих данных без изменения и доступа к финансам.",
         false,
         with_prefixes({}, {"tickets.list", "maintenance.view", "inspection.view", "keys.view",
                            "maintdist.view", "objects.list", "documents.read", "shifts.view",
                            "fleet.view", "metrics.summary.view", "journals.preview"})},
    };
    return roles;
}

// Accepts the spellings that `normalize_role_slug` understands, so " uk-representative " finds the
// same role as "uk_representative". The pointer leads into the static table and stays valid while
// the process runs; it is null for an unknown or blank slug, so check it before use.
const StaffRole* find_staff_role(std::string_view slug) {
    auto s = normalize_role_slug(slug);
    for (const auto& r : staff_roles())
        if (r.slug == s) return &r;
    return nullptr;
}

// Trims blanks at both ends and maps two other spellings to the slug in the table. It does not
// check that the role exists and does not change case: "Admin" comes back as "Admin" and is then
// not found by `find_staff_role`.
std::string normalize_role_slug(std::string_view slug) {
    // The cast is required, since isspace has undefined behaviour for a negative char, such as a
    // byte of Cyrillic UTF-8. Testing for empty first lets a text of blanks alone end as an empty
    // string.
    while (!slug.empty() && std::isspace(static_cast<unsigned char>(slug.front())))
        slug.remove_prefix(1);
    while (!slug.empty() && std::isspace(static_cast<unsigned char>(slug.back())))
        slug.remove_suffix(1);
    // Compared after trimming, so surrounding blanks do not hide these spellings.
    if (slug == "ukrepresentative" || slug == "uk-representative") return "uk_representative";
    return std::string(slug);
}

// `seed_demo` gives this whole list to its first company, so a module added here is also switched
// on in a newly seeded demo. The second demo company names its two modules itself and does not
// follow this list.
const std::vector<std::string_view>& module_catalogue() {
    static const std::vector<std::string_view> all = {"connect",   "maintenance", "shifts",
                                                      "contracts", "documents",   "reports",
                                                      "metrics",   "telephony",
                                                      "trips",     "blueprint",   "obi_import"};
    return all;
}

// These must equal slugs in `staff_roles` letter for letter; nothing here checks it, so a renamed
// role would quietly stop matching.
const std::vector<std::string_view>& performer_role_slugs() {
    static const std::vector<std::string_view> all = {"mechanic", "senior_mechanic"};
    return all;
}

}  // namespace orvex::accounts
