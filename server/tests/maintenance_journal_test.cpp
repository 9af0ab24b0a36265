// The printed maintenance journal over HTTP, read back with pdftotext: completed rows only, a
// voided row with its reason, deleted rows left out, the signatories on the certification sheet,
// the empty and planned-only answers, object scope, and previews that note nothing.
#include "harness.hpp"

#include <unistd.h>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace orvex::testing;
namespace json = boost::json;
namespace bhttp = boost::beast::http;

// Returns the text of a PDF by way of pdftotext and two temporary files. The tool ends each page
// with a form feed, which the page count in the first test relies on.
std::string pdf_text(const std::string& bytes) {
    static int calls = 0;
    auto in = std::filesystem::temp_directory_path() /
              ("orvex-mj-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".pdf");
    auto out = in;
    out.replace_extension(".txt");
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "pdftotext '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    // Not fatal, so after a failed conversion the test goes on with an empty text; the failure
    // shows here first.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
}

// One company with two houses and one lift in each, so a scope given by house or by lift selects
// the same rows and can be told apart from the whole journal.
class MaintenanceJournal : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        auto& c = ctx().conn();
        const auto now = ctx().clock.now_ms();
        c.execute(
            "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) VALUES "
            "('o1', 'alpha', 'Мира, 1', 0, ?, ?), ('o2', 'alpha', 'Мира, 2', 1, ?, ?)",
            {now, now, now, now});
        c.execute(
            "INSERT INTO lifts (id, company_id, object_id, location, position, created_at, "
            "updated_at) VALUES ('l1', 'alpha', 'o1', 'Подъезд 1', 0, ?, ?), ('l2', 'alpha', "
            "'o2', 'Подъезд 2', 1, ?, ?)",
            {now, now, now, now});
        ann = token("ann");
    }

    // Creates a record through the test-only route, which accepts states such as voided or deleted
    // directly. The caller supplies the status and texts; the company, lift, date and work type
    // set here replace any given in the fields.
    std::string record(const std::string& lift, const std::string& date, json::object fields) {
        fields["company"] = "alpha";
        fields["liftId"] = lift;
        fields["liftName"] = lift == "l1" ? "Лифт первый" : "Лифт второй";
        fields["date"] = date;
        fields["workType"] = "ТО-1";
        auto r = client().request(bhttp::verb::post, "/__test/maintenance/records",
                                  json::serialize(fields));
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.str("id");
    }

    // Exports as ann, always as PDF. The query carries its own question mark. Without "?preview=1"
    // the call is a real export and marks the printed rows, so it changes what later checks see.
    Reply export_journal(json::object body, const std::string& query = "") {
        body["format"] = "pdf";
        return client().post("/maintenance/export" + query, body, ann);
    }

    std::string ann;
};

// Five rows cover the cases: completed, voided, deleted, planned, and completed on the other lift.
// The preview is checked before the real export, because only then can the count of marked rows
// still be zero.
TEST_F(MaintenanceJournal, PrintsCompletedAndVoidedRowsAndTheSignatories) {
    record("l1", "2025-06-05",
           {{"status", "completed"},
            {"report", "Смазаны направляющие"},
            {"performerName", "Петров П. П."}});
    record("l1", "2025-06-06",
           {{"status", "voided"},
            {"report", "Замена лампы"},
            {"voidedAt", "2025-06-07T10:00:00Z"},
            {"voidReason", "Запись внесена по ошибке"}});
    // The status is completed, so the deletion time alone must keep this row out.
    record("l1", "2025-06-07",
           {{"status", "completed"},
            {"report", "Удаленная строка"},
            {"deletedAt", "2025-06-08T10:00:00Z"}});
    record("l1", "2025-06-20", {{"status", "planned"}, {"description", "Плановая строка"}});
    record("l2", "2025-06-09", {{"status", "completed"}, {"report", "Проверена лебедка"}});
    // The signatory must be stored before the export. The reply is not checked here; a failure
    // would show as the name missing from the sheet.
    client().request(
        bhttp::verb::post, "/__test/org-profile",
        json::serialize(json::object{
            {"company", "alpha"},
            {"signatories",
             json::object{{"operation", json::object{{"fullName", "Смирнова Анна"},
                                                     {"position", "Главный инженер"}}}}}}));

    auto r = export_journal(
        {{"journalNumber", "12/3"}, {"from", "2025-06-01"}, {"to", "2025-06-30"}}, "?preview=1");
    ASSERT_EQ(r.status, 200u) << r.body;
    auto text = pdf_text(r.body);
    for (const char* shown :
         {"Журнал технического обслуживания лифтов", "12/3", "Смазаны направляющие", "Петров П. П.",
          "Замена лампы", "Аннулировано: Запись внесена по ошибке", "Проверена лебедка",
          "Мира, 1 — Лифт первый", "Лист заверения", "Смирнова Анна", "Главный инженер"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    EXPECT_EQ(text.find("Удаленная строка"), std::string::npos) << text;
    EXPECT_EQ(text.find("Плановая строка"), std::string::npos) << text;
    // Each lift on its own pages, then the certification sheet: three pages.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3) << text;

    // A preview notes nothing; a real export notes the printed rows only.
    auto noted = [&] {
        // Counts marked rows in the whole table, so a row marked outside the requested scope would
        // show up too.
        return ctx()
            .conn()
            .query_one(
                "SELECT COUNT(*) AS n FROM maintenance_records WHERE exported_at IS NOT NULL", {})
            ->integer("n");
    };
    EXPECT_EQ(noted(), 0);
    ASSERT_EQ(export_journal({{"liftIds", json::array{"l1"}}}).status, 200u);
    // The completed and the voided row of l1. Its deleted and planned rows are not printed, and
    // the row of l2 is outside the scope.
    EXPECT_EQ(noted(), 2);
}

// The rows are written from the newest month to the oldest, so the ascending order of the answer
// cannot come from the order of insertion.
TEST_F(MaintenanceJournal, MonthsListThePeriodsWithPrintableRows) {
    record("l1", "2025-06-05", {{"status", "completed"}});
    record("l1", "2025-03-06", {{"status", "voided"}, {"voidReason", "Ошибка"}});
    record("l1", "2025-02-07", {{"status", "completed"}, {"deletedAt", "2025-02-08T10:00:00Z"}});
    record("l1", "2025-01-20", {{"status", "planned"}});
    record("l2", "2024-11-09", {{"status", "completed"}});
    // Returns the list of months as text, or the status code when the request fails, so that both
    // outcomes can be compared in one line.
    auto months = [&](const std::string& query, const std::string& who) {
        auto r = client().get("/journals/months?" + query, who);
        return r.status == 200 ? json::serialize(r.json().at("months")) : std::to_string(r.status);
    };
    // February has only a deleted row and January only a planned one, so neither is offered. March
    // stays, since voided rows are printed.
    EXPECT_EQ(months("journal=maintenance", ann), R"(["2024-11","2025-03","2025-06"])");
    EXPECT_EQ(months("journal=maintenance&objectId=o1", ann), R"(["2025-03","2025-06"])");
    EXPECT_EQ(months("journal=maintenance", token("bob")), "[]");  // another company's rows
    // Without a house the other company gets an empty list; naming a house that is not its own
    // gives 404.
    EXPECT_EQ(months("journal=maintenance&objectId=o1", token("bob")), "404");
    // A known journal without rows answers with an empty list, an unknown kind with 404.
    EXPECT_EQ(months("journal=tickets_lift", ann), "[]");
    EXPECT_EQ(months("journal=nothing", ann), "404");
}

// With a single planned row in June, each case asks for a scope that is empty for a different
// reason: planned work only, no rows in the period, a house without rows, an unknown house, and a
// period that ends before it starts.
TEST_F(MaintenanceJournal, AnswersWhyThereIsNothingToPrint) {
    record("l1", "2025-06-20", {{"status", "planned"}});
    struct Case {
        json::object body;
        unsigned status;
        const char* error;
    } cases[] = {
        {{{"from", "2025-06-01"}, {"to", "2025-06-30"}}, 404, "no records, planned only"},
        {{{"from", "2025-07-01"}, {"to", "2025-07-31"}}, 404, "no records"},
        {{{"objectId", "o2"}}, 404, "no records"},
        {{{"objectId", "nope"}}, 404, "not_found"},
        {{{"from", "2025-07-01"}, {"to", "2025-06-01"}}, 422, "validation_error"},
    };
    for (const auto& c : cases) {
        auto r = export_journal(c.body);
        EXPECT_EQ(r.status, c.status) << json::serialize(c.body) << " " << r.body;
        // Compared in full, because "no records" is also the beginning of the planned-only answer
        // and a substring match would confuse the two.
        EXPECT_EQ(r.str("error"), c.error) << r.body;
    }
    // Without the export right the journal is refused.
    EXPECT_EQ(
        client().post("/maintenance/export", json::object{{"format", "pdf"}}, token("ulla")).status,
        403u);
}

// A 4×3 black PNG.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAYAAAC09K7GAAAAEUlEQVR4nGNgYGD4j4YJCAAAHyIL9Remu0oAAAAASUVORK"
    "5CYII=";

// Counts the images in a PDF from the listing of pdfimages: three lines mean one image. If the
// tool prints nothing the result is -2, so a failed run cannot pass for a document without images.
int pdf_images(const std::string& bytes) {
    auto in = std::filesystem::temp_directory_path() /
              ("orvex-mj-img-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "pdfimages -list '" + in.string() + "' 2>/dev/null";
    std::string listing;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces, which are joined again, so the count of
        // line ends stays right.
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) listing += buf;
        ::pclose(p);
    }
    std::filesystem::remove(in);
    // Two header lines, then one line per image.
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n')) - 2;
}

// First the refused values, then one valid picture that is stored, printed and deleted.
TEST_F(MaintenanceJournal, StoresOnlyPngSignaturesAndPrintsThePerformersOne) {
    // Returns a copy of the value, since the reply it is read from is a temporary. Null means that
    // no signature is stored.
    auto signature = [&] {
        return client().get("/users/me/signature", ann).json().as_object().at("signaturePng");
    };
    // The last two values begin with the same characters as the valid picture, so a check of the
    // beginning alone would let them through.
    struct Case {
        std::string value;
        const char* why;
    } refused[] = {
        {"bm90IGEgcGljdHVyZQ==", "text, not a PNG"},
        {"%%%", "not Base64"},
        {"", "empty"},
        {"iVBORw0KGgo" + std::string(800'000, 'A'), "over the size limit"},
        {"iVBORw0KGgoAAAAAAAAAAAAAAAA=", "a PNG header without an image"},
    };
    for (const auto& c : refused) {
        auto r = client().send(bhttp::verb::put, "/users/me/signature",
                               json::serialize(json::object{{"signaturePng", c.value}}), ann);
        EXPECT_EQ(r.status, 400u) << c.why << " " << r.body.substr(0, 200);
        // Checked after each case, so a value that was refused but stored anyway is caught at
        // once.
        EXPECT_TRUE(signature().is_null()) << c.why;
    }
    auto put = client().send(bhttp::verb::put, "/users/me/signature",
                             json::serialize(json::object{{"signaturePng", kPng}}), ann);
    ASSERT_EQ(put.status, 200u) << put.body;
    EXPECT_EQ(signature().as_string(), kPng);

    // Only this row is linked to ann's account through the performer id. The next one has no
    // performer, which is why two printed rows give one image.
    record("l1", "2025-06-05",
           {{"status", "completed"},
            {"report", "Осмотр"},
            {"performerId", std::to_string(ann_)},
            {"performerName", "Анна"}});
    record("l1", "2025-06-06", {{"status", "completed"}, {"report", "Без подписи"}});
    auto pdf = export_journal({}, "?preview=1");
    ASSERT_EQ(pdf.status, 200u) << pdf.body;
    EXPECT_EQ(pdf_images(pdf.body), 1);

    ASSERT_EQ(client().send(bhttp::verb::delete_, "/users/me/signature", "", ann).status, 200u);
    EXPECT_TRUE(signature().is_null());
    // The records have not changed, yet the image is gone: the signature is taken from the account
    // when the journal is printed.
    EXPECT_EQ(pdf_images(export_journal({}, "?preview=1").body), 0);
}

}  // namespace
