// The ticket lifecycle over HTTP: every transition of the page as a row (status × action ×
// caller → answer, new status, history event), the optimistic guard, change notices, the
// fault journal and the management company's report as PDFs that read back as text.
#include "harness.hpp"
#include "tickets/tickets.hpp"

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

using namespace orvex::testing;
namespace json = boost::json;

// Drives tickets through the server's HTTP interface and compares the answers with the stored rows
// and the change notices. The fixture writes tickets straight into the store in any status,
// records notices under a lock and sends patches. A table of transitions feeds one test, which
// gets its request bodies by action name. The other tests cover stale changes, the management
// company's report, the fault journal with its summary, and the employees list; PDFs are turned
// back into text so that their content can be searched.
class TicketLifecycle : public ServerTest {
protected:
    // The base set-up must run first, because the users, the publisher and the object below all go
    // into the context it prepares.
    void SetUp() override {
        ServerTest::SetUp();
        mia_ = add("Мия Механик", "mia", "alpha", {"mechanic"});
        vera_ = add("Вера Просмотр", "vera", "alpha", {"viewer"});
        // Only the company and the collection of a notice are kept, not its payload. The lock is
        // there because a notice may be published on a server thread while the test reads the
        // list. The callback holds this, so it must not be called once the fixture is gone.
        ctx().set_change_publisher(
            [this](const std::string& company, const std::string& collection, const json::object&) {
                std::lock_guard lock(mutex_);
                notices_.push_back(company + "/" + collection);
            });
        auto now = ctx().clock.now_ms();
        // Every ticket that ticket() writes refers to this object, and the summary test filters by
        // it.
        ctx().conn().execute(
            "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) "
            "VALUES ('obj-1', 'alpha', 'ул. Ленина, 5', 0, ?, ?)",
            {now, now});
    }

    // A ticket written straight into the store with the given status and engineer.
    std::string ticket(const std::string& status, std::int64_t engineer,
                       const std::string& type = "emergency") {
        // The counter lives as long as the process, so ids do not repeat between tests either. The
        // first one ends in 000000000001; with its 36 characters and the terminator an id fits
        // into the 40 bytes.
        static int n = 0;
        char id[40];
        std::snprintf(id, sizeof id, "7d1c9a30-0000-4000-8000-%012d", ++n);
        json::object f{{"objectId", "obj-1"},      {"objectName", "ул. Ленина, 5"},
                       {"description", "Не едет"}, {"ticketType", type},
                       {"status", status},         {"source", "manual"},
                       {"liftName", "Лифт 1"},     {"timeline", json::array{}}};
        // An engineer of 0 means nobody: both fields are left out instead of being stored empty.
        if (engineer) {
            f["assignedMechanicId"] = std::to_string(engineer);
            f["assignedMechanicName"] = "Исполнитель";
        }
        orvex::tickets::insert_ticket(ctx().conn(), ctx().clock.now_ms(), "alpha", id, f);
        return id;
    }

    // Sends the body as given. A test that wants the optimistic guard adds expectedUpdatedAt
    // itself.
    Reply patch(const std::string& id, const json::object& body, const std::string& tok) {
        return client().send(bhttp::verb::patch, "/tickets/" + id, json::serialize(body), tok);
    }

    // Returns a number rather than the list, so that nothing is read outside the lock.
    std::size_t notices() {
        std::lock_guard lock(mutex_);
        return notices_.size();
    }

    std::int64_t mia_ = 0, vera_ = 0;
    // Guards notices_.
    std::mutex mutex_;
    std::vector<std::string> notices_;
};

// The first four fields set up the case and the rest is the expected answer. When the code is not
// 200, the last three are not read. An empty event_type on a successful row means that the history
// must stay empty.
struct Row {
    const char* status;
    const char* engineer;  // "max", "mia" or "" (nobody)
    const char* action;    // a name for the failure message
    const char* caller;
    unsigned code;
    const char* new_status;   // after the change ("" when refused)
    const char* event_type;   // last history event
    const char* event_title;  // its title ("" for none)
};

// max and mia are engineers (accept only); pat is a dispatcher and ann an administrator, both
// managers; vera only views.
const Row kTransitions[] = {
    {"new", "", "accept", "max", 200, "in_progress", "statusChanged", "В работе"},
    {"new", "", "accept", "pat", 200, "in_progress", "statusChanged", "В работе"},
    {"new", "", "accept", "vera", 403, "", "", ""},
    {"in_progress", "max", "accept", "mia", 409, "", "", ""},
    {"in_progress", "max", "finish", "max", 200, "completed", "completed", ""},
    {"in_progress", "max", "finish", "mia", 403, "", "", ""},
    {"in_progress", "max", "finish", "pat", 200, "completed", "completed", ""},
    {"in_progress", "max", "pause", "max", 200, "waiting", "statusChanged",
     "Работы приостановлены"},
    {"in_progress", "max", "pause", "mia", 403, "", "", ""},
    {"in_progress", "max", "repair", "max", 200, "in_progress", "statusChanged",
     "Нужен ремонт: ТР"},
    {"waiting", "max", "resume", "max", 200, "in_progress", "statusChanged", "В работе"},
    {"waiting", "max", "resume", "mia", 403, "", "", ""},
    {"new", "", "finish", "max", 403, "", "", ""},
    {"completed", "max", "archive", "max", 403, "", "", ""},
    {"completed", "max", "archive", "pat", 200, "archived", "statusChanged", "В архиве"},
    {"archived", "max", "unarchive", "pat", 200, "completed", "statusChanged", "Выполнена"},
    {"archived", "max", "unarchive", "max", 403, "", "", ""},
    {"completed", "max", "report", "max", 200, "completed", "statusChanged",
     "Запись добавлена в отчет"},
    {"archived", "max", "report", "max", 403, "", "", ""},
    {"in_progress", "max", "edit", "max", 403, "", "", ""},
    {"in_progress", "max", "edit", "ann", 200, "in_progress", "", ""},
};

// Only "accept" uses me. A name without a branch of its own, such as "edit", gets the last body.
json::object body_of(const std::string& action, const std::string& me) {
    if (action == "accept")
        return {
            {"status", "in_progress"}, {"assignedMechanicId", me}, {"assignedMechanicName", "Я"}};
    if (action == "finish")
        return {{"status", "completed"}, {"completionReport", "Заменен датчик"}};
    // The title is sent along here, and the table expects it back word for word. Resume and
    // archive send only a status, so their titles have to come from the server.
    if (action == "pause")
        return {{"status", "waiting"},
                {"completionReport", "Работы приостановлены — Ожидание запчастей"},
                {"timelineEventTitle", "Работы приостановлены"}};
    // Changes the type and not the status, which is why its row expects "in_progress" to stay.
    if (action == "repair")
        return {{"ticketType", "repair"},
                {"completionReport", "Нужен ремонт: канат\nЛифт работает"},
                {"timelineEventTitle", "Нужен ремонт: ТР"}};
    if (action == "resume") return {{"status", "in_progress"}};
    if (action == "archive") return {{"status", "archived"}};
    if (action == "unarchive") return {{"status", "completed"}};
    // Neither status nor type is sent: the entry goes into the history and the ticket stays
    // "completed".
    if (action == "report")
        return {{"completionReport", "Проверено"},
                {"timelineEventTitle", "Запись добавлена в отчет"}};
    return {{"description", "Другое описание"}, {"objectId", "obj-1"}};
}

TEST_F(TicketLifecycle, EveryTransitionIsCheckedByTheServer) {
    // Turns the logins of the table into ids, both for the assigned engineer and for the caller.
    std::map<std::string, std::int64_t> ids{
        {"max", max_}, {"mia", mia_}, {"pat", pat_}, {"ann", ann_}, {"vera", vera_}};
    std::map<std::string, std::string> tokens;
    for (const auto& [login, _] : ids) tokens[login] = token(login, login == "pat" ? "alpha" : "");
    for (const auto& row : kTransitions) {
        SCOPED_TRACE(std::string(row.status) + " × " + row.action + " × " + row.caller);
        // Each row gets a ticket of its own, so no row depends on what an earlier one did. The
        // first character of engineer tells whether there is one; an empty name gives 0 without a
        // lookup.
        auto id = ticket(row.status, *row.engineer ? ids[row.engineer] : 0);
        // Taken after the ticket is written, so the difference counts only what the patch
        // published.
        auto before = notices();
        auto r =
            patch(id, body_of(row.action, std::to_string(ids[row.caller])), tokens[row.caller]);
        // A wrong code ends the whole test here, because the checks below read a body of the
        // expected kind.
        ASSERT_EQ(r.status, row.code) << r.body;
        // The stored row is read apart from the answer: a reply could show a change that was never
        // saved, or a refusal could follow a write.
        auto stored =
            ctx().conn().query_one("SELECT status, timeline FROM tickets WHERE id = ?", {id});
        if (row.code != 200) {
            EXPECT_EQ(stored->text("status"), row.status) << "a refused change stores nothing";
            EXPECT_EQ(notices(), before);
            // Conflicts carry another error; the race test checks the one for a lost accept.
            if (row.code == 403) EXPECT_EQ(r.str("error"), "forbidden");
            continue;
        }
        auto t = r.json().as_object();
        EXPECT_EQ(t.at("status").as_string(), row.new_status);
        EXPECT_EQ(stored->text("status"), row.new_status);
        // Exactly one notice for each change, even for an accept, which writes two events.
        EXPECT_EQ(notices(), before + 1) << "resource_changed after the change";
        const auto& timeline = t.at("timeline").as_array();
        if (!*row.event_type) {
            EXPECT_TRUE(timeline.empty());
            continue;
        }
        // The server writes the event (an accept also writes "mechanicAssigned" after it).
        bool written = false;
        // The whole timeline is searched, because the expected event need not be the last. A
        // missing title reads as empty and so matches rows such as "finish", whose title is "".
        for (const auto& e : timeline) {
            const auto& o = e.as_object();
            auto* title = o.if_contains("title");
            auto text =
                title && title->is_string() ? std::string(title->as_string()) : std::string();
            if (o.at("type").as_string() == row.event_type && text == row.event_title)
                written = true;
        }
        EXPECT_TRUE(written) << json::serialize(timeline);
    }
}

TEST_F(TicketLifecycle, AStaleChangeIsRefusedAndTheSecondAcceptLosesTheRace) {
    auto id = ticket("new", 0);
    auto max = token("max"), mia = token("mia");
    auto first = patch(id, body_of("accept", std::to_string(max_)), max);
    ASSERT_EQ(first.status, 200u) << first.body;
    // This request has no expectedUpdatedAt, so the refusal comes from the ticket being taken
    // already and not from the optimistic guard.
    auto second = patch(id, body_of("accept", std::to_string(mia_)), mia);
    EXPECT_EQ(second.status, 409u);
    EXPECT_EQ(second.str("error"), "already_accepted");

    // The time of the accept. The pause uses it while it is current and thereby moves the ticket's
    // updatedAt on.
    auto stamp = first.json().as_object().at("updatedAt");
    auto pause = body_of("pause", "");
    pause["expectedUpdatedAt"] = stamp;
    ASSERT_EQ(patch(id, pause, max).status, 200u);
    // The same token again is stale now: nothing changes.
    auto resume = json::object{{"status", "in_progress"}, {"expectedUpdatedAt", stamp}};
    // The table shows that max may resume a waiting ticket, so here only the old stamp can be the
    // reason for the 409.
    auto stale = patch(id, resume, max);
    EXPECT_EQ(stale.status, 409u);
    auto row = ctx().conn().query_one(
        "SELECT status, assigned_mechanic_id FROM tickets WHERE id = ?", {id});
    // "waiting" shows that the pause was kept and the resume was not; the engineer is still max
    // after mia's attempt.
    EXPECT_EQ(row->text("status"), "waiting");
    EXPECT_EQ(row->text("assigned_mechanic_id"), std::to_string(max_));
}

std::string pdf_text(const std::string& bytes) {
    auto dir = std::filesystem::temp_directory_path();
    // Test processes run side by side: the name must differ between them and between calls.
    static int calls = 0;
    auto in =
        dir / ("orvex-lc-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".pdf");
    auto out = in;
    out.replace_extension(".txt");
    // The stream is a temporary and closes with this statement, so pdftotext finds the complete
    // file.
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "pdftotext -layout '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    // An EXPECT, since the fatal ASSERT form cannot be used in a function that returns a value. If
    // the tool fails, the run goes on and the searches in the text fail as well.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
}

TEST_F(TicketLifecycle, TheManagementCompanyReportIsDraftedIssuedInRevisionsAndReadsBack) {
    auto id = ticket("completed", max_);
    auto ann = token("ann");
    // The store keeps milliseconds while the draft carries ISO text, hence the conversion below.
    auto updated = ctx()
                       .conn()
                       .query_one("SELECT updated_at FROM tickets WHERE id = ?", {id})
                       ->integer("updated_at");
    json::object draft{{"updatedAt", orvex::iso8601(updated)},
                       {"description", "Лифт не едет"},
                       {"work", "Заменен датчик двери шахты"},
                       {"photos", json::array{}}};
    // Without the company module "reports" the report does not exist.
    EXPECT_EQ(client().post("/tickets/" + id + "/uk-reports/preview", draft, ann).status, 403u);
    ctx().conn().execute(
        "INSERT INTO company_modules (company_id, module) VALUES ('alpha', 'reports')");

    // One second earlier than the stored time: a draft based on an older state of the ticket gets
    // a 409.
    auto stale = draft;
    stale["updatedAt"] = orvex::iso8601(updated - 1000);
    EXPECT_EQ(client().post("/tickets/" + id + "/uk-reports/preview", stale, ann).status, 409u);
    auto empty = draft;
    // Two spaces instead of nothing: blanks must count as not filled in.
    empty["work"] = "  ";
    auto refused = client().post("/tickets/" + id + "/uk-reports/preview", empty, ann);
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.str("message"), "Заполните выполненные работы в заявке и отчете.");

    auto preview = client().post("/tickets/" + id + "/uk-reports/preview", draft, ann);
    ASSERT_EQ(preview.status, 200u) << preview.body;
    // The preview stores a draft under this id, and the same id then serves for the PDF, for
    // issuing and for the final PDF.
    auto draft_id = preview.str("id");
    auto pdf = client().get("/tickets/" + id + "/uk-reports/" + draft_id + "/pdf", ann);
    ASSERT_EQ(pdf.status, 200u);
    EXPECT_EQ(pdf.header("content-type"), "application/pdf");
    auto text = pdf_text(pdf.body);
    EXPECT_NE(text.find("Черновик"), std::string::npos) << text;
    EXPECT_NE(text.find("ул. Ленина, 5"), std::string::npos) << text;

    auto issued =
        client().post("/tickets/" + id + "/uk-reports/" + draft_id + "/issue", json::object{}, ann);
    ASSERT_EQ(issued.status, 200u) << issued.body;
    EXPECT_EQ(issued.json().as_object().at("revision").as_int64(), 1);
    // The same draft body is used again, so issuing the first report must not have made its
    // updatedAt stale. The second preview has an id of its own and becomes revision 2.
    auto second = client().post("/tickets/" + id + "/uk-reports/preview", draft, ann);
    auto issued2 = client().post("/tickets/" + id + "/uk-reports/" + second.str("id") + "/issue",
                                 json::object{}, ann);
    EXPECT_EQ(issued2.json().as_object().at("revision").as_int64(), 2);

    auto list = client().get("/tickets/" + id + "/uk-reports", ann).json().as_array();
    ASSERT_EQ(list.size(), 2u);
    // The list runs from the newest revision to the oldest.
    EXPECT_EQ(list[0].as_object().at("revision").as_int64(), 2);
    // draft_id still names the first report, so its PDF must say revision 1 although revision 2
    // exists by now.
    auto final_text =
        pdf_text(client().get("/tickets/" + id + "/uk-reports/" + draft_id + "/pdf", ann).body);
    // The server assigns the short number, so the expected heading is built from the stored value.
    auto number = ctx()
                      .conn()
                      .query_one("SELECT short_number FROM tickets WHERE id = ?", {id})
                      ->integer("short_number");
    EXPECT_NE(final_text.find("Отчет по заявке № " + std::to_string(number)), std::string::npos)
        << final_text;
    EXPECT_NE(final_text.find("Редакция 1"), std::string::npos);
    EXPECT_NE(final_text.find("Заменен датчик двери шахты"), std::string::npos);

    // Another company never reaches it.
    EXPECT_EQ(client().get("/tickets/" + id + "/uk-reports", token("bob")).status, 403u);
}

TEST_F(TicketLifecycle, TheFaultJournalCountsClosedTicketsAndExportsOnlyItsTypes) {
    // The count is what the journal screen lists: closed tickets of the kind; open ones are not.
    ticket("new", 0, "stuck");
    ticket("completed", max_, "malfunction");
    // Blanks and a capital letter around the type: the journal must still count this ticket as
    // "stuck".
    ticket("archived", max_, " Stuck ");
    ticket("new", 0, "intercom");
    ticket("in_progress", max_, "emergency");
    ticket("completed", max_, "intercom");
    ticket("completed", max_, "maintenance");
    auto ann = token("ann");
    auto count = [&](const std::string& kind) {
        return client()
            .get("/tickets/journal/count?kind=" + kind, ann)
            .json()
            .as_object()
            .at("total")
            .as_int64();
    };
    // The two are the completed "malfunction" and the archived " Stuck ". The new "stuck" and the
    // "emergency" in progress are open, and "maintenance" belongs to neither of the two kinds.
    EXPECT_EQ(count("lift"), 2);
    // Only the completed "intercom" counts, as the other one is still new.
    EXPECT_EQ(count("comm"), 1);
    // Month 13 does not exist. A bad date and an unknown kind are both refused with 422 instead of
    // giving a total of 0.
    EXPECT_EQ(client().get("/tickets/journal/count?kind=lift&from=2026-13-01", ann).status, 422u);
    EXPECT_EQ(client().get("/tickets/journal/count?kind=other", ann).status, 422u);

    // Empty dates, null ids and an empty ticketIds list must work as no restriction: the text
    // below still has to show an entry.
    auto pdf = client().post("/tickets/export",
                             json::object{{"kind", "lift"},
                                          {"from", ""},
                                          {"to", ""},
                                          {"objectId", nullptr},
                                          {"liftId", nullptr},
                                          {"journalNumber", "7"},
                                          {"ticketIds", json::array{}}},
                             ann);
    ASSERT_EQ(pdf.status, 200u) << pdf.body;
    auto text = pdf_text(pdf.body);
    EXPECT_NE(text.find("Журнал регистрации неисправностей лифтов"), std::string::npos) << text;
    EXPECT_NE(text.find("Застревание"), std::string::npos) << text;
    EXPECT_EQ(text.find("Неисправность ДС"), std::string::npos);
    EXPECT_EQ(
        client().post("/tickets/export", json::object{{"kind", "lift"}}, token("ulla")).status,
        403u);
}

TEST_F(TicketLifecycle, TheJournalsSummaryCountsClosedTicketsOfEachKindInScope) {
    ticket("completed", max_, "stuck");
    ticket("archived", max_, "emergency");
    ticket("new", 0, "stuck");
    ticket("completed", max_, "intercom");
    // Returns a copy, so the result does not depend on the answer it was taken from. A kind that
    // is absent gives an empty object, which the caller checks before it reads any field.
    auto kind_of = [](const json::value& answer, const std::string& kind) {
        for (const auto& j : answer.as_object().at("journals").as_array())
            if (j.as_object().at("kind").as_string() == kind) return j.as_object();
        return json::object{};
    };
    auto r = client().get("/journals/summary", token("ann"));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto answer = r.json();
    auto lift = kind_of(answer, "tickets_lift");
    ASSERT_FALSE(lift.empty()) << r.body;
    // The completed "stuck" and the archived "emergency" make 2. The new "stuck" is open, and the
    // "intercom" goes to the other journal.
    EXPECT_EQ(lift.at("total").as_int64(), 2);
    EXPECT_EQ(lift.at("weeks").as_array().size(), 52u);
    // The current week is the last of the 52, and both tickets were written just now, so it holds
    // the full total. The same goes for the last of the 12 months.
    EXPECT_EQ(lift.at("weeks").as_array().back().as_int64(), 2);
    ASSERT_EQ(lift.at("months").as_array().size(), 12u);
    EXPECT_EQ(lift.at("months").as_array().back().as_int64(), 2);
    EXPECT_TRUE(lift.at("lastRecordAt").is_string());
    EXPECT_EQ(kind_of(answer, "tickets_comm").at("total").as_int64(), 1);

    // The object filter: its own object counts, a foreign one is 404.
    auto own = client().get("/journals/summary?objectId=obj-1", token("ann")).json();
    // All tickets of this test belong to obj-1, so the filter must leave the total at 2.
    EXPECT_EQ(kind_of(own, "tickets_lift").at("total").as_int64(), 2);
    // An unknown object is an error, not a summary full of zeros.
    EXPECT_EQ(client().get("/journals/summary?objectId=nope", token("ann")).status, 404u);
    EXPECT_EQ(client().get("/journals/summary").status, 401u);
}

TEST_F(TicketLifecycle, EmployeesCarryTheirRoleSlugs) {
    auto r = client().get("/users/employees", token("pat", "alpha"));
    ASSERT_EQ(r.status, 200u) << r.body;
    bool found = false;
    auto answer = r.json();
    for (const auto& e : answer.as_object().at("employees").as_array()) {
        // Ids are strings in the answer, hence the conversion; the other employees are skipped.
        if (e.as_object().at("id").as_string() != std::to_string(max_)) continue;
        found = true;
        EXPECT_EQ(e.as_object().at("fullName").as_string(), "Максим Механик");
        // Comparing the serialized array also proves that there is no second role.
        EXPECT_EQ(json::serialize(e.as_object().at("roles")), R"(["mechanic"])");
    }
    // Without this, an answer that leaves max out would pass, as the loop would check nothing.
    EXPECT_TRUE(found);
    // A mechanic may not read the list, unlike the dispatcher above.
    EXPECT_EQ(client().get("/users/employees", token("max")).status, 403u);
}

}  // namespace
