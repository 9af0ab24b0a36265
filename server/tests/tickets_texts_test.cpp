// The one length limit of a ticket's free-text fields: the same number of characters (not
// bytes) for every typed field, refused with 422 and a Russian message, on creation, on change
// and in the management company report.
#include "harness.hpp"
#include "tickets/limits.hpp"
#include "tickets/tickets.hpp"

namespace {

using namespace orvex::testing;
namespace json = boost::json;
using orvex::tickets::kTicketTextMax;

// Works in the company alpha with one object of its own. Tickets go through HTTP in the first
// test, while the second inserts its ticket directly.
class TicketTexts : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        auto now = ctx().clock.now_ms();
        ctx().conn().execute(
            "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) "
            "VALUES ('obj-1', 'alpha', 'ул. Ленина, 5', 0, ?, ?)",
            {now, now});
        // Gives alpha the reports module for the preview requests of the last test.
        ctx().conn().execute(
            "INSERT INTO company_modules (company_id, module) VALUES ('alpha', 'reports')");
    }
    // Builds a valid ticket and then lays extra over it. A key already present is replaced, so
    // passing description swaps the default text, while entrance is added.
    Reply create(const std::string& id, const json::object& extra, const std::string& tok) {
        json::object body{{"id", id},
                          {"objectId", "obj-1"},
                          {"objectName", "ул. Ленина, 5"},
                          {"ticketType", "emergency"},
                          {"description", "Не едет"}};
        for (const auto& [k, v] : extra) body[k] = v;
        return client().post("/tickets", body, tok, {{"Idempotency-Key", id}});
    }
};

// Cyrillic letters are two bytes each: a limit counted in bytes would refuse half as much.
std::string letters(std::size_t n) {
    std::string s;
    // Appends a whole letter each time, because a single char cannot hold it. For n = 5000 the
    // string has 5000 characters but 10000 bytes.
    for (std::size_t i = 0; i < n; ++i) s += "ж";
    return s;
}

// Checks both sides of the boundary: 5000 characters are stored and 5001 are refused. The messages
// spell the number out, so a change of kTicketTextMax has to be made in these strings too.
TEST_F(TicketTexts, EveryTypedFieldStopsAtTheSameLimitInCharacters) {
    auto ann = token("ann");
    struct Case {
        const char* field;
        std::size_t length;
        unsigned status;
        const char* message;
    };
    const Case cases[] = {
        {"description", kTicketTextMax, 201, ""},
        {"description", kTicketTextMax + 1, 422,
         "Поле «Описание» длиннее 5000 символов. Сократите текст."},
        {"entrance", kTicketTextMax + 1, 422,
         "Поле «Подъезд» длиннее 5000 символов. Сократите текст."},
    };
    int n = 0;
    for (const auto& c : cases) {
        char id[40];
        // Each case gets a fresh id ending in 1, 2 or 3, padded to twelve digits. A repeated id
        // would count as a retry of the ticket stored by the first case.
        std::snprintf(id, sizeof id, "6e2a7c10-0000-4000-8000-%012d", ++n);
        auto r = create(id, {{c.field, letters(c.length)}}, ann);
        EXPECT_EQ(r.status, c.status) << c.field << " " << c.length << " " << r.body;
        if (c.status == 422) {
            EXPECT_EQ(r.str("message"), c.message);
            // The reply also names the refused field by its JSON key, while the message uses the
            // Russian label.
            EXPECT_EQ(r.str("field"), c.field);
            // Nothing was stored.
            EXPECT_FALSE(
                ctx().conn().query_one("SELECT 1 FROM tickets WHERE id = ?", {std::string(id)}));
        }
    }

    // A change of the report over the limit is refused and leaves the ticket as it was.
    const std::string id = "6e2a7c10-0000-4000-8000-000000000099";
    // Created without a report, so completion_report starts as NULL. Finding NULL again after the
    // refused change shows that no shortened text was saved.
    ASSERT_EQ(create(id, {}, ann).status, 201u);
    auto refused = client().send(
        bhttp::verb::patch, "/tickets/" + id,
        json::serialize(json::object{{"completionReport", letters(kTicketTextMax + 1)}}), ann);
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.str("message"),
              "Поле «Отчет о работе» длиннее 5000 символов. Сократите текст.");
    EXPECT_TRUE(ctx()
                    .conn()
                    .query_one("SELECT completion_report FROM tickets WHERE id = ?", {id})
                    ->is_null("completion_report"));
}

TEST_F(TicketTexts, TheManagementCompanyReportKeepsTheSameLimit) {
    auto ann = token("ann");
    const std::string id = "6e2a7c10-0000-4000-8000-000000000100";
    // Inserting directly gives a ticket that is completed from the start, without walking it
    // through its statuses over HTTP.
    orvex::tickets::insert_ticket(ctx().conn(), ctx().clock.now_ms(), "alpha", id,
                                  json::object{{"objectId", "obj-1"},
                                               {"objectName", "ул. Ленина, 5"},
                                               {"description", "Не едет"},
                                               {"ticketType", "emergency"},
                                               {"status", "completed"},
                                               {"source", "manual"}});
    // The time is read back from the row and not assumed, because the draft has to carry the
    // ticket's own updatedAt.
    auto updated = ctx()
                       .conn()
                       .query_one("SELECT updated_at FROM tickets WHERE id = ?", {id})
                       ->integer("updated_at");
    // Only work is too long, by one character; the other fields are valid, so the message must
    // name that field.
    json::object draft{{"updatedAt", orvex::iso8601(updated)},
                       {"description", "Лифт не едет"},
                       {"work", letters(kTicketTextMax + 1)}};
    auto refused = client().post("/tickets/" + id + "/uk-reports/preview", draft, ann);
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.str("message"),
              "Поле «Выполненные работы» длиннее 5000 символов. Сократите текст.");
    // The same draft with one letter less passes, which shows that length was the only reason for
    // the refusal and that the limit itself is allowed.
    draft["work"] = letters(kTicketTextMax);
    EXPECT_EQ(client().post("/tickets/" + id + "/uk-reports/preview", draft, ann).status, 200u);
}

}  // namespace
