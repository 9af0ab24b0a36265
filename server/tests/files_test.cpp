// One-shot and resumable uploads, downloads with ranges, and company isolation of files.
#include <openssl/sha.h>

#include <thread>

#include "files/files.hpp"
#include "harness.hpp"

namespace orvex::testing {
namespace {

class FilesTest : public ServerTest {
protected:
    Reply upload(const std::string& token, const std::string& bytes,
                 const std::string& type = "text/plain", const std::string& name = "note.txt",
                 const std::string& context = "ticket") {
        // The body is put together by hand, with the context sent under two field names. The line
        // break before the closing delimiter belongs to the delimiter, so the stored file is
        // exactly the given bytes, which must not contain "--XyZ" themselves.
        std::string body =
            "--XyZ\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\n" + context +
            "\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\n" +
            context +
            "\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            name + "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--XyZ--\r\n";
        // request takes the whole path and the headers as they are, while get and post are given
        // the path without /api/v1.
        return client().request(bhttp::verb::post, "/api/v1/upload", body,
                                {{"Authorization", "Bearer " + token},
                                 {"Content-Type", "multipart/form-data; boundary=XyZ"}});
    }
    // The counters once the last answer's completion has run (it may trail the client's read).
    json::object settled_counters() {
        json::object c;
        // Tries for about a second, 100 times 10 ms. If a download is still running then, the last
        // reading is returned as it is, and the caller's own check of inFlight reports it.
        for (int i = 0; i < 100; ++i) {
            c = client().request(bhttp::verb::get, "/__test/files/counters").json().as_object();
            if (c.at("inFlight").as_int64() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return c;
    }
    // Parts are numbered from 1, and the body is the raw bytes of that part with no multipart
    // around them.
    Reply put_part(const std::string& token, const std::string& id, int n,
                   const std::string& bytes) {
        return client().request(
            bhttp::verb::put, "/api/v1/upload/resumable/" + id + "/parts/" + std::to_string(n),
            bytes,
            {{"Authorization", "Bearer " + token}, {"Content-Type", "application/octet-stream"}});
    }
};

TEST_F(FilesTest, OneShotUploadIsServedWithItsTypeAndOnlyToItsCompany) {
    auto ann = token("ann");
    auto up = upload(ann, "hello, lift");
    ASSERT_EQ(up.status, 200u) << up.body;
    auto key = up.str("key");
    ASSERT_FALSE(key.empty());
    // The url is ready for use as it stands, prefix included, unlike the short path given to get
    // below.
    EXPECT_EQ(up.str("url"), "/api/v1/files/" + key);

    auto got = client().get("/files/" + key, ann);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, "hello, lift");
    EXPECT_EQ(got.header("content-type"), "text/plain");
    EXPECT_EQ(got.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(got.header("accept-ranges"), "bytes");

    // The token may come in the query (links the browser loads directly).
    EXPECT_EQ(client().request(bhttp::verb::get, "/api/v1/files/" + key + "?token=" + ann).status,
              200u);
    EXPECT_EQ(client().get("/files/" + key).status, 401u);
    // Another company's token: the file does not exist for it.
    EXPECT_EQ(client().get("/files/" + key, token("bob")).status, 404u);
    // A key that was never issued gets the same 404 as another company's file, so the answer does
    // not tell whether a key exists.
    EXPECT_EQ(client().get("/files/nosuchkey", ann).status, 404u);
}

TEST_F(FilesTest, MalformedUploadsAreRefusedCleanly) {
    auto ann = token("ann");
    struct Case {
        const char* content_type;
        std::string body;
    };
    // In order: a body without the boundary, a part cut off inside its headers, a part with no
    // closing delimiter, a Content-Type that names no boundary, and a type that is not multipart
    // at all.
    const Case cases[] = {
        {"multipart/form-data; boundary=XyZ", "no delimiter at all"},
        {"multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\""},
        {"multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
         "filename=\"a\"\r\n\r\nunterminated"},
        {"multipart/form-data", "--XyZ--\r\n"},
        {"application/json", "{}"},
    };
    for (const auto& c : cases) {
        auto r = client().request(
            bhttp::verb::post, "/api/v1/upload", c.body,
            {{"Authorization", "Bearer " + ann}, {"Content-Type", c.content_type}});
        EXPECT_EQ(r.status, 400u) << c.body;
        EXPECT_EQ(r.str("error"), "invalid_request") << c.body;
    }
    // Well formed but without a file part.
    auto nofile = client().request(
        bhttp::verb::post, "/api/v1/upload",
        "--XyZ\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\nchat\r\n--XyZ--\r\n",
        {{"Authorization", "Bearer " + ann},
         {"Content-Type", "multipart/form-data; boundary=XyZ"}});
    // The syntax is right here and only the content is lacking, so the answer is 422 and not the
    // 400 of the cases above.
    EXPECT_EQ(nofile.status, 422u);
}

TEST_F(FilesTest, ActiveContentIsServedAsADownload) {
    auto ann = token("ann");
    auto up = upload(ann, "<script>alert(1)</script>", "text/html", "page.html");
    auto got = client().get("/files/" + up.str("key"), ann);
    // The uploader's text/html is not repeated back. Shown as a page of the server's origin, the
    // script would run with that origin's rights; the attachment and sandbox headers guard the
    // same point.
    EXPECT_EQ(got.header("content-type"), "application/octet-stream");
    EXPECT_TRUE(got.header("content-disposition").starts_with("attachment"))
        << got.header("content-disposition");
    EXPECT_NE(got.header("content-security-policy").find("sandbox"), std::string::npos);
}

TEST_F(FilesTest, ByteRanges) {
    auto ann = token("ann");
    auto key = upload(ann, "0123456789").str("key");
    struct Case {
        const char* range;
        unsigned status;
        const char* body;
        const char* content_range;
    };
    // The file has 10 bytes, at offsets 0 to 9. "-2" means the last two, 8 and 9; "5-100" is cut
    // to 5-9; "10-" starts just past the end and gets 416 with the size alone. A backward range,
    // another unit or several ranges at once are ignored, and the whole file comes with 200.
    const Case cases[] = {
        {"bytes=0-3", 206, "0123", "bytes 0-3/10"}, {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-2", 206, "89", "bytes 8-9/10"},    {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-", 416, nullptr, "bytes */10"},  {"bytes=4-2", 200, "0123456789", ""},
        {"items=0-1", 200, "0123456789", ""},       {"bytes=0-1,3-4", 200, "0123456789", ""},
    };
    for (const auto& c : cases) {
        auto r = client().get("/files/" + key, ann, {{"Range", c.range}});
        EXPECT_EQ(r.status, c.status) << c.range;
        // A null body marks the 416 case, where the text of the answer is left open.
        if (c.body) EXPECT_EQ(r.body, c.body) << c.range;
        // The empty string in the table stands for a header that is not sent, as in the 200
        // answers.
        EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
        // Any part can be asked for on its own, so parts may come in parallel.
        EXPECT_EQ(r.header("x-orvex-segmented"), c.status == 206 ? "1" : "") << c.range;
    }
    // A page of another origin (the shell) may read the header.
    auto cors =
        client().get("/files/" + key, ann, {{"Range", "bytes=0-1"}, {"Origin", "orvex://app"}});
    // A browser hides most response headers from a script of another origin unless they are listed
    // here, so without this entry the page could not see that parts are allowed.
    EXPECT_NE(cors.header("access-control-expose-headers").find("X-Orvex-Segmented"),
              std::string::npos);
}

TEST_F(FilesTest, DownloadSwitchesOfTheTestSurfacePerKeyOrForAll) {
    auto ann = token("ann");
    // The two sizes matter further down: 200000 bytes is well over the cut at 1000, and 10 bytes
    // is under it.
    auto key = upload(ann, std::string(200000, 'x')).str("key");
    auto other = upload(ann, "0123456789").str("key");
    // The ASSERT inside leaves only this lambda; the test goes on after a failed call, with the
    // failure recorded.
    auto set = [&](json::object body) {
        auto r = client().request(bhttp::verb::post, "/__test/files", json::serialize(body));
        ASSERT_EQ(r.status, 200u) << r.body;
    };
    auto range = [&](const std::string& k) {
        return client().get("/files/" + k, ann, {{"Range", "bytes=5-"}});
    };
    set({{"key", key}, {"ranges", "off"}});
    // With ranges off the Range header is ignored, so the whole file comes with 200 and not an
    // error.
    EXPECT_EQ(range(key).status, 200u);
    EXPECT_EQ(range(other).status, 206u);  // only that key
    set({{"key", key}, {"ranges", "drop"}});
    // The connection breaks without a full answer, and only for requests that carry a Range.
    EXPECT_TRUE(range(key).dropped);
    EXPECT_EQ(client().get("/files/" + key, ann).status, 200u);  // a request without Range
    set({{"key", key}, {"reset", true}, {"segmented", false}});
    // The range is still served; only the header announcing that parts may be fetched in parallel
    // is withheld.
    auto plain = range(key);
    EXPECT_EQ(plain.status, 206u);
    EXPECT_EQ(plain.header("x-orvex-segmented"), "");
    set({{"reset", true}, {"cutAt", 1000}});                             // for all keys
    EXPECT_TRUE(client().get("/files/" + other, ann).dropped == false);  // shorter than the cut
    // The file is longer than the cut, so the connection ends before the promised body is
    // complete.
    EXPECT_TRUE(client().get("/files/" + key, ann).dropped);
    set({{"reset", true}, {"slowMs", 5}, {"slowChunk", 50000}});
    // 200000 bytes in pieces of 50000 make four pieces. Slowing must change the pace only, so the
    // size is checked in full.
    auto slow = client().get("/files/" + key, ann);
    EXPECT_EQ(slow.status, 200u);
    EXPECT_EQ(slow.body.size(), 200000u);
    ASSERT_EQ(client().request(bhttp::verb::delete_, "/__test/files").status, 204u);

    // The downloads above were counted too, so the counters are cleared before the exact totals
    // are taken.
    ASSERT_EQ(client().request(bhttp::verb::delete_, "/__test/files/counters").status, 204u);
    for (int i = 0; i < 3; ++i) client().get("/files/" + other, ann);
    client().get("/files/nosuchkey", ann);
    // Three downloads and one request for an unknown key make a total of 4: a request that ends in
    // 404 counts as well.
    auto all = settled_counters();
    EXPECT_EQ(all.at("total").as_int64(), 4);
    EXPECT_EQ(all.at("inFlight").as_int64(), 0);
    // Narrowed to one key, the same counters give 3, without the unknown key's request.
    auto one = client().request(bhttp::verb::get, "/__test/files/counters?key=" + other);
    EXPECT_EQ(one.json().at("total").as_int64(), 3);
}

TEST_F(FilesTest, SlowDownloadsCountAsInFlightUntilTheirLastByte) {
    auto ann = token("ann");
    auto key = upload(ann, std::string(40000, 'y')).str("key");
    // 40000 bytes in pieces of 10000, paced at 100 ms, keep each download open for some hundreds
    // of milliseconds, long enough for the three to overlap.
    client().request(bhttp::verb::post, "/__test/files",
                     json::serialize(json::object{{"slowMs", 100}, {"slowChunk", 10000}}));
    client().request(bhttp::verb::delete_, "/__test/files/counters");
    // Each thread makes its own Client, so the requests do not share one. The lambdas hold key and
    // ann by reference, so the threads have to be joined before the test returns.
    std::vector<std::thread> downloads;
    for (int i = 0; i < 3; ++i)
        downloads.emplace_back(
            [&] { EXPECT_EQ(Client(port_).get("/files/" + key, ann).body.size(), 40000u); });
    for (auto& t : downloads) t.join();
    auto c = settled_counters();
    // The peak outlives the downloads: it stays at 3 after inFlight is back to 0.
    EXPECT_EQ(c.at("peak").as_int64(), 3);
    EXPECT_EQ(c.at("inFlight").as_int64(), 0);
}

TEST_F(FilesTest, TheOwningAreasHookDecidesWhoSeesItsFiles) {
    auto ann = token("ann");
    auto bob = token("bob");
    // The last argument is the context. It has to be the name the hook is set under below, as that
    // name ties a file to its area.
    auto key = upload(ann, "a story", "text/plain", "story.txt", "chat").str("key");
    ASSERT_FALSE(key.empty());
    // The hook reads this variable by reference, so the loop changes the answer without setting
    // the hook again.
    files::FileAccess verdict = files::FileAccess::unchanged;
    files::set_access_hook("chat",
                           [&](Context&, const accounts::Caller&, const files::StoredFile& f) {
                               // Other files keep the usual rule, so the hook speaks for this one
                               // file alone.
                               return f.key == key ? verdict : files::FileAccess::unchanged;
                           });
    struct Case {
        files::FileAccess verdict;
        unsigned own, other;
    };
    // The usual rule is 200 for the own company and 404 for others. allow opens the file even
    // across companies. forbidden and gone change only what the own company sees; a stranger still
    // gets 404 and does not learn that the file was there.
    const Case cases[] = {
        {files::FileAccess::unchanged, 200, 404},
        {files::FileAccess::allow, 200, 200},
        {files::FileAccess::forbidden, 403, 404},
        {files::FileAccess::gone, 410, 404},
    };
    for (const auto& c : cases) {
        verdict = c.verdict;
        EXPECT_EQ(client().get("/files/" + key, ann).status, c.own) << static_cast<int>(c.verdict);
        EXPECT_EQ(client().get("/files/" + key, bob).status, c.other)
            << static_cast<int>(c.verdict);
    }
    // The hook refers to locals of this test, so it must be taken away before they go out of
    // scope.
    files::set_access_hook("chat", nullptr);
}

TEST_F(FilesTest, ResumableUploadReportsMissingPartsAndCompletes) {
    auto ann = token("ann");
    // A size of 10 in chunks of 4 makes three parts, of 4, 4 and 2 bytes. The checks below rest on
    // these numbers.
    auto init = client().post("/upload/resumable/init",
                              json::object{{"filename", "big.bin"},
                                           {"context", "chat"},
                                           {"contentType", "image/png"},
                                           {"size", 10},
                                           {"chunkSize", 4}},
                              ann);
    ASSERT_EQ(init.status, 200u) << init.body;
    auto id = init.str("sessionId");
    EXPECT_EQ(init.json().at("chunkSize").as_int64(), 4);
    EXPECT_TRUE(init.json().at("uploadedParts").as_array().empty());

    EXPECT_EQ(put_part(ann, id, 1, "0123").status, 200u);
    // Parts may come out of order, and the last one may be short: it holds just the 2 bytes left
    // over.
    EXPECT_EQ(put_part(ann, id, 3, "89").status, 200u);
    // Seven bytes where part 2 must have exactly four. The refusal must leave nothing behind,
    // which the missing list below confirms.
    EXPECT_EQ(put_part(ann, id, 2, "toolong").status, 400u);
    // Only parts 1 to 3 exist for this size, so 4 is out of range.
    EXPECT_EQ(put_part(ann, id, 4, "xx").status, 400u);

    auto early = client().post("/upload/resumable/" + id + "/complete", json::object{}, ann);
    EXPECT_EQ(early.status, 400u);
    EXPECT_EQ(early.str("error"), "parts incomplete");
    // Completing too early names the gaps, so a client can send just those, and the session stays
    // open for them.
    EXPECT_EQ(early.json().at("missing"), (json::array{2}));

    auto state = client().get("/upload/resumable/" + id, ann).json().as_object();
    EXPECT_EQ(state["status"], "open");
    EXPECT_EQ(state["parts"].as_array().size(), 2u);
    // The list has only the parts that arrived, by number: index 0 is part 1 and index 1 is part
    // 3.
    EXPECT_EQ(state["parts"].as_array()[1].at("partNumber").as_int64(), 3);

    // Someone else's session does not exist for them.
    EXPECT_EQ(client().get("/upload/resumable/" + id, token("max")).status, 404u);
    // Writing is closed to strangers as reading is. The bytes sent here are the right ones, so
    // only the owner's check can refuse them.
    EXPECT_EQ(put_part(token("bob"), id, 2, "4567").status, 404u);

    EXPECT_EQ(put_part(ann, id, 2, "4567").status, 200u);
    auto done = client().post("/upload/resumable/" + id + "/complete", json::object{}, ann);
    ASSERT_EQ(done.status, 200u) << done.body;
    auto key = done.str("key");
    auto got = client().get("/files/" + key, ann);
    // The file is joined by part number and not by arrival, since part 2 came last.
    EXPECT_EQ(got.body, "0123456789");
    EXPECT_EQ(got.header("content-type"), "image/png");
    auto after = client().get("/upload/resumable/" + id, ann).json().as_object();
    EXPECT_EQ(after["status"], "completed");
    EXPECT_EQ(after["key"], json::value(key));
    // A completed session takes no more parts, even one identical to what it already had.
    EXPECT_EQ(put_part(ann, id, 1, "0123").status, 409u);
}

TEST_F(FilesTest, ResumableInitIsInstantForContentTheCompanyHas) {
    auto ann = token("ann");
    auto first = upload(ann, "same bytes");
    auto hash = sha256_hex("same bytes");
    // The size and the hash both describe "same bytes", which is 10 bytes long; the name and the
    // context differ from the first upload.
    json::object init{
        {"filename", "copy.txt"}, {"context", "chat"}, {"contentType", "text/plain"}, {"size", 10},
        {"chunkSize", 4},         {"sha256", hash}};
    auto r = client().post("/upload/resumable/init", init, ann);
    ASSERT_EQ(r.status, 200u);
    // An instant answer carries the key at once, so no part has to be sent.
    EXPECT_TRUE(r.json().at("instant").as_bool());
    EXPECT_EQ(client().get("/files/" + r.str("key"), ann).body, "same bytes");
    // Another company with the same hash learns nothing and uploads for real.
    auto other = client().post("/upload/resumable/init", init, token("bob"));
    EXPECT_FALSE(other.json().as_object().contains("instant"));
    EXPECT_FALSE(other.str("sessionId").empty());
}

TEST_F(FilesTest, DeletedOrExpiredSessionsAreGone) {
    auto ann = token("ann");
    // The context and the content type are left out, and the session opens all the same.
    json::object init{{"filename", "a"}, {"size", 8}, {"chunkSize", 4}};
    auto id = client().post("/upload/resumable/init", init, ann).str("sessionId");
    EXPECT_EQ(client().send(bhttp::verb::delete_, "/upload/resumable/" + id, "", ann).status, 204u);
    EXPECT_EQ(client().get("/upload/resumable/" + id, ann).status, 404u);

    auto id2 = client().post("/upload/resumable/init", init, ann).str("sessionId");
    ctx().clock.advance(std::chrono::hours(25));
    // The token is taken anew after the jump of 25 hours, so that the answer below is about the
    // session's age and not the token's.
    ann = token("ann");
    // An expired session answers 410, while the one deleted above answers 404.
    EXPECT_EQ(client().get("/upload/resumable/" + id2, ann).status, 410u);
    EXPECT_EQ(client().post("/upload/resumable/init", json::object{{"size", 0}}, ann).status, 422u);
}

}  // namespace
}  // namespace orvex::testing
