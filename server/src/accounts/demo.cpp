/*
 * Seeds two demo companies with their people, then runs the demo seeders that other areas have
 * registered on the context. Each step, accounts first and then each seeder by name, leaves a row
 * in demo_seeds inside the same transaction as its data, so later starts skip what is done. The
 * seeders get a DemoCompany read back from the database, so they work the same whether the
 * accounts were made in this run or an earlier one. They must therefore be registered before
 * `seed_demo` is called.
 */
#include "accounts/demo.hpp"

#include <iostream>

#include "accounts/auth.hpp"
#include "accounts/permissions.hpp"

namespace orvex::accounts {

namespace {

// `role` is a slug from `staff_roles()`, not the login: the person with login "engineer" holds
// "mechanic", and "manager" holds "director".
struct DemoPerson {
    const char* login;
    const char* name;
    const char* role;
};

// One employee per built-in role; the first four are the ones the product names
// (administrator, dispatcher, engineer, manager).
const DemoPerson kPeople[] = {
    {"admin", "Орлов Алексей Петрович", "admin"},
    {"dispatcher", "Смирнова Ольга Игоревна", "dispatcher"},
    {"engineer", "Кузнецов Иван Сергеевич", "mechanic"},
    {"manager", "Волкова Марина Андреевна", "director"},
    {"chief", "Лебедев Николай Викторович", "chief_engineer"},
    {"senior", "Морозов Дмитрий Олегович", "senior_mechanic"},
    {"accountant", "Павлова Елена Юрьевна", "accountant"},
    {"uk", "Соколов Артем Ильич", "uk_representative"},
    {"viewer", "Федорова Анна Максимовна", "viewer"},
};

constexpr const char* kDemoCompany = "demo";
constexpr const char* kDemoCompanyName = "Лифт-Сервис Демо";
constexpr const char* kSecondCompany = "demo-north";
constexpr const char* kSecondCompanyName = "Лифт-Сервис Север";

bool seeded(Context& ctx, const std::string& name) {
    return ctx.conn().query_one("SELECT 1 FROM demo_seeds WHERE name = ?", {name}).has_value();
}
// Call it inside the transaction that writes the data, so that a marker never exists without its
// rows. Marking a name twice keeps the first time.
void mark_seeded(Context& ctx, const std::string& name) {
    ctx.conn().execute(
        "INSERT INTO demo_seeds (name, seeded_at) VALUES (?, ?) ON CONFLICT DO NOTHING",
        {name, ctx.clock.now_ms()});
}

}  // namespace

std::vector<std::pair<std::string, std::string>> seed_demo(Context& ctx) {
    auto& c = ctx.conn();
    const auto& password = ctx.config.demo_password;
    // Asked inside the write transaction, so processes starting together on one database seed
    // the demo once.
    if (db::Transaction tx(c); !seeded(ctx, "accounts")) {
        std::vector<std::string> modules;
        for (auto m : module_catalogue()) modules.emplace_back(m);
        create_company(ctx, kDemoCompany, kDemoCompanyName, modules);
        create_company(ctx, kSecondCompany, kSecondCompanyName, {"maintenance", "documents"});
        for (const auto& p : kPeople) {
            auto id = create_user(ctx, p.name, p.login, std::string(p.login) + "@demo.orvex.local",
                                  password);
            add_member(ctx, kDemoCompany, id, {p.role});
            c.execute(
                "UPDATE memberships SET pdn_accepted_at = ? WHERE company_id = ? AND user_id = ?",
                {ctx.clock.now_ms(), std::string(kDemoCompany), id});
        }
        // A person in both companies, who chooses the company at sign-in.
        auto multi = create_user(ctx, "Никитин Павел Романович", "multi", "multi@demo.orvex.local",
                                 password);
        // These two memberships must exist before the UPDATE below, which has no company condition
        // and so covers both at once.
        add_member(ctx, kDemoCompany, multi, {"dispatcher"});
        add_member(ctx, kSecondCompany, multi, {"admin"});
        c.execute("UPDATE memberships SET pdn_accepted_at = ? WHERE user_id = ?",
                  {ctx.clock.now_ms(), multi});
        mark_seeded(ctx, "accounts");
        tx.commit();
    }

    DemoCompany demo{kDemoCompany, kDemoCompanyName, {}};
    // The logins repeat those of `kPeople`, so a new person has to be added in both places.
    // "multi" is left out on purpose: that person is also a dispatcher here, and the role must
    // lead to the login "dispatcher".
    for (const auto& row : c.query("SELECT u.id, r.slug FROM users u JOIN membership_roles mr ON "
                                   "mr.user_id = u.id AND mr.company_id = ? "
                                   "JOIN roles r ON r.id = mr.role_id WHERE u.login IN ('admin', "
                                   "'dispatcher', 'engineer', 'manager', "
                                   "'chief', 'senior', 'accountant', 'uk', 'viewer')",
                                   {std::string(kDemoCompany)}))
        demo.users_by_role.emplace(row.text("slug"), row.integer("id"));

    for (const auto& [name, seeder] : ctx.demo_seeders()) {
        if (seeded(ctx, name)) continue;
        try {
            db::Transaction tx(c);
            // Asked again under the transaction, because another process may have run this seeder
            // after the first look, which merely saves opening a transaction.
            if (seeded(ctx, name)) continue;
            seeder(ctx, demo);
            mark_seeded(ctx, name);
            tx.commit();
        } catch (const std::exception& e) {
            // One failing seeder does not stop the rest or the start; its marker was not
            // committed, so the next start tries it again.
            std::cerr << "orvex-api: demo data \"" << name << "\" not seeded: " << e.what() << "\n";
        }
    }

    std::vector<std::pair<std::string, std::string>> logins;
    for (const auto& p : kPeople) logins.emplace_back(p.login, password);
    logins.emplace_back("multi", password);
    return logins;
}

}  // namespace orvex::accounts
