/*
 * Serves the legal documents from the legal_documents table, as a list and one at a time, and
 * supplies two demo texts. Both routes and `legal_documents_json` shape a row through
 * `document_json`, so their common fields stay equal. The demo texts reach the table through a
 * seeder that is registered with the routes and run later by `seed_demo`.
 */
#include "accounts/legal.hpp"

#include "db/database.hpp"
#include "http/errors.hpp"
#include "http/response.hpp"

namespace orvex::accounts {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Leaves out the body, so that a list does not load every full text.
constexpr const char* kListSql =
    "SELECT doc_type, title, version, published_at FROM legal_documents ORDER BY doc_type";
constexpr const char* kOneSql =
    "SELECT doc_type, title, version, published_at, body FROM legal_documents WHERE doc_type = ?";

// Takes rows of either query above, so both must select these four columns. The type becomes part
// of the page path: "terms" gives "/legal/terms/".
json::object document_json(const db::Row& row) {
    const std::string type = row.text("doc_type");
    return json::object{{"doc_type", type},
                        {"title", row.text("title")},
                        {"version", row.text("version")},
                        {"published_at", iso8601(row.integer("published_at"))},
                        {"url", "/legal/" + type + "/"}};
}

// The type is the key of the table and the last part of the page path, so it has to be fit for a
// URL as it stands.
struct DemoDocument {
    const char* type;
    const char* title;
    const char* body;
};

// Bodies are plain text in which a blank line separates headings and paragraphs.
const DemoDocument kDemoDocuments[] = {
    {"terms", "Пользовательское соглашение",
     "1. Общие положения\n\n"
     "Настоящее соглашение определяет условия использования сервиса Orvex (далее — сервис) "
     "обслуживающими организациями, их сотрудниками и представителями управляющих компаний.\n\n"
     "2. Учетные записи\n\n"
     "Доступ к кабинету компании выдает ее администратор. Пользователь хранит свой пароль в "
     "тайне и отвечает за действия, совершенные под его учетной записью.\n\n"
     "3. Данные компании\n\n"
     "Сведения об объектах, лифтах, заявках и журналах принадлежат компании. Сервис хранит их "
     "и обрабатывает только для оказания услуг компании.\n\n"
     "4. Изменение условий\n\n"
     "О новой редакции соглашения пользователи узнают в кабинете; она действует с даты "
     "публикации."},
    {"privacy", "Политика обработки персональных данных",
     "1. Какие данные обрабатываются\n\n"
     "Фамилия, имя и отчество, адрес электронной почты, номер телефона, должность и сведения о "
     "работе в сервисе (заявки, выезды, записи журналов).\n\n"
     "2. Цели обработки\n\n"
     "Вход в кабинет, распределение и выполнение заявок, ведение журналов, предусмотренных "
     "Постановлением Правительства РФ № 1744, и связь между сотрудниками компании.\n\n"
     "3. Основание\n\n"
     "Обработка ведется в соответствии с Федеральным законом № 152-ФЗ «О персональных данных» "
     "с согласия пользователя, которое он дает в кабинете.\n\n"
     "4. Хранение и защита\n\n"
     "Данные хранятся на серверах в Российской Федерации, пароли — только в виде хеша. Доступ к "
     "данным компании есть только у ее сотрудников в пределах их прав.\n\n"
     "5. Отзыв согласия\n\n"
     "Согласие можно отозвать, обратившись к администратору компании или в поддержку сервиса."},
};

// An existing document of the same type is left as it is, whatever its version or text. Editing
// the texts above therefore changes nothing in a database that already has them. The company
// argument is there for the seeder signature; the rows belong to no company.
void seed_legal_documents(Context& ctx, const DemoCompany&) {
    for (const auto& d : kDemoDocuments) {
        ctx.conn().execute(
            "INSERT INTO legal_documents (doc_type, title, version, body, published_at) VALUES "
            "(?, ?, ?, ?, ?) ON CONFLICT (doc_type) DO NOTHING",
            {std::string(d.type), std::string(d.title), std::string("1.0"), std::string(d.body),
             ctx.clock.now_ms()});
    }
}

}  // namespace

json::array legal_documents_json(Context& ctx) {
    json::array out;
    for (const auto& row : ctx.conn().query(kListSql, {})) out.push_back(document_json(row));
    return out;
}

void register_legal_routes(Router& r, Context& ctx) {
    // Public: the legal pages are read before anyone signs in.
    r.add("GET", "/legal/documents", [&ctx](Request&) {
        return ok(json::object{{"documents", legal_documents_json(ctx)}});
    });
    r.add("GET", "/legal/documents/{doc_type}", [&ctx](Request& req) {
        auto row = ctx.conn().query_one(kOneSql, {req.param("doc_type")});
        // An unknown type is answered as an error with this code, not as an empty document.
        if (!row) throw not_found("document_not_found");
        auto out = document_json(*row);
        out["body"] = row->text("body");
        return ok(std::move(out));
    });
    // The name is the key under which the run is remembered in demo_seeds. Under a new name the
    // seeder would run once more, which the conflict clause makes harmless.
    ctx.add_demo_seeder("accounts.legal_documents", seed_legal_documents);
}

}  // namespace orvex::accounts
