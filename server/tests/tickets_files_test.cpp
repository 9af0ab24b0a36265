// Ticket files: uploads for a ticket get keys "<storage>/ticket-files/<id>.<ext>" that the
// management company report accepts as photos, are served under that key (bare keys of other
// uploads keep working), and the report's PDF draws the chosen photos.
#include <cairo.h>

#include <cstdio>
#include <jpeglib.h>

#include <fstream>
#include <random>
#include <regex>

#include "files/files.hpp"
#include "harness.hpp"
#include "tickets/tickets.hpp"

namespace {

using namespace orvex::testing;
namespace json = boost::json;

// Uploads files over HTTP, downloads them by the returned key and counts the pictures in the
// report's PDF. The PNG and JPEG helpers make real images in memory, because the report has to
// decode them, while the key test compares bytes and gets by with plain text. Each test carries
// the key from an upload into later requests: as a download path in one, as a photo of a ticket
// and its report draft in the other. The report test must enable the reports module and store the
// object and the ticket before it asks for a preview.
std::string png_bytes() {
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
    auto* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    // Cairo hands over the PNG in pieces, so the callback appends each one to the string passed as
    // closure. The surface must live until this call returns.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int n) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

std::string jpeg_bytes() {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and grows it as needed;
    // the caller owns the result and frees it below.
    jpeg_mem_dest(&info, &buf, &size);
    info.image_width = 32;
    info.image_height = 24;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so this call must follow that assignment.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of 32 pixels with 3 bytes each, 96 bytes of value 200, serves for all 24 lines.
    std::vector<unsigned char> row(32 * 3, 200);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        unsigned char* r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer pointer and the size are final only after jpeg_finish_compress, and the copy must
    // be made before the free.
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&info);
    std::free(buf);
    return out;
}

// How many pictures a PDF holds, as poppler's pdfimages lists them.
int images_in(const std::string& pdf) {
    std::random_device rd;
    auto path = std::filesystem::temp_directory_path() /
                ("orvex-photos-" + std::to_string(rd()) + std::to_string(rd()) + ".pdf");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // pdfimages opens it.
    std::ofstream(path, std::ios::binary) << pdf;
    // The tool's error output is dropped. If it cannot run, the listing stays empty and the result
    // is 0, which fails a test that expects pictures.
    std::string cmd = "pdfimages -list '" + path.string() + "' 2>/dev/null";
    std::string listing;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) listing += line;
        pclose(p);
    }
    std::filesystem::remove(path);
    // Matches rows such as "   1     0 image ...": page, number, type. The heading and the dashes
    // have no leading numbers, and a mask listed as "smask" is not counted as a picture.
    std::regex image_row(R"(\n\s*\d+\s+\d+\s+image\s)");
    return static_cast<int>(std::distance(
        std::sregex_iterator(listing.begin(), listing.end(), image_row), std::sregex_iterator()));
}

class TicketFiles : public ServerTest {
protected:
    Reply upload(const std::string& tok, const std::string& bytes, const std::string& context,
                 const std::string& name, const std::string& type) {
        // The boundary XyZ must be the same here and in the Content-Type header, and the uploaded
        // bytes must not contain it as a delimiter line. The context field goes before the file.
        std::string body =
            "--XyZ\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\n" + context +
            "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"" +
            name + "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--XyZ--\r\n";
        return client().request(bhttp::verb::post, "/api/v1/upload", body,
                                {{"Authorization", "Bearer " + tok},
                                 {"Content-Type", "multipart/form-data; boundary=XyZ"}});
    }
};

TEST_F(TicketFiles, TicketUploadsGetCompanyTicketFileKeysAndOldKeysStillServe) {
    auto ann = token("ann");
    const auto storage = orvex::files::storage_name("alpha");
    struct Case {
        const char* context;
        const char* name;
        const char* type;
        std::string pattern;
    };
    // A ticket key ends in a lower-case extension even for "IMG_0001.JPG". The second name has no
    // extension and its content is plain text, so ".png" can come only from the declared type. A
    // chat upload gets a bare key without folder or extension.
    const Case cases[] = {
        {"ticket", "IMG_0001.JPG", "image/jpeg", storage + "/ticket-files/[A-Za-z0-9_-]+\\.jpg"},
        {"ticket", "снимок", "image/png", storage + "/ticket-files/[A-Za-z0-9_-]+\\.png"},
        {"chat", "note.txt", "text/plain", "[A-Za-z0-9_-]+"},
    };
    std::vector<std::string> kept;
    for (const auto& c : cases) {
        auto up = upload(ann, "bytes of " + std::string(c.name), c.context, c.name, c.type);
        ASSERT_EQ(up.status, 200u) << up.body;
        auto key = up.str("key");
        kept.push_back(key);
        // regex_match must cover the whole key, so an extra folder or suffix fails too.
        EXPECT_TRUE(std::regex_match(key, std::regex(c.pattern))) << key;
        EXPECT_EQ(up.str("url"), "/api/v1/files/" + key);
        auto got = client().get("/files/" + key, ann);
        EXPECT_EQ(got.status, 200u) << key;
        EXPECT_EQ(got.body, "bytes of " + std::string(c.name));
        // Only the own company reaches it.
        EXPECT_EQ(client().get("/files/" + key, token("bob")).status, 404u) << key;
    }
    // The start-up sweep of files without a record keeps ticket files and bare keys alike.
    orvex::files::sweep_unreferenced(ctx());
    // No ticket or message refers to these uploads, yet each must survive the sweep.
    for (const auto& key : kept) EXPECT_EQ(client().get("/files/" + key, ann).status, 200u) << key;
    // Another company's folder with a guessed name leads nowhere.
    EXPECT_EQ(client().get("/files/" + storage + "/ticket-files/..", ann).status, 404u);
}

TEST_F(TicketFiles, TheReportDrawsTheChosenPhotos) {
    auto ann = token("ann");
    ctx().conn().execute(
        "INSERT INTO company_modules (company_id, module) VALUES ('alpha', 'reports')");
    auto now = ctx().clock.now_ms();
    ctx().conn().execute(
        "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) "
        "VALUES ('obj-1', 'alpha', 'ул. Ленина, 5', 0, ?, ?)",
        {now, now});
    auto png = upload(ann, png_bytes(), "ticket", "cabin.png", "image/png").str("key");
    auto jpg = upload(ann, jpeg_bytes(), "ticket", "door.jpg", "image/jpeg").str("key");
    auto left_out = upload(ann, png_bytes(), "ticket", "other.png", "image/png").str("key");
    const std::string id = "4c3b2a10-0000-4000-8000-000000000001";
    // Written straight into the store, the ticket can start as completed with its photos attached,
    // without going through the transitions.
    orvex::tickets::insert_ticket(
        ctx().conn(), now, "alpha", id,
        json::object{{"objectId", "obj-1"},
                     {"objectName", "ул. Ленина, 5"},
                     {"description", "Не горит свет"},
                     {"ticketType", "emergency"},
                     {"status", "completed"},
                     {"source", "manual"},
                     {"completionReportMediaUrls", json::array{png, jpg, left_out}}});
    // The draft must carry the ticket's current updatedAt, so the value is read back from the
    // store.
    auto updated = ctx()
                       .conn()
                       .query_one("SELECT updated_at FROM tickets WHERE id = ?", {id})
                       ->integer("updated_at");
    json::object draft{{"updatedAt", orvex::iso8601(updated)},
                       {"description", "Не горит свет"},
                       {"work", "Заменена лампа"},
                       {"photos", json::array{png, jpg}}};
    auto preview = client().post("/tickets/" + id + "/uk-reports/preview", draft, ann);
    ASSERT_EQ(preview.status, 200u) << preview.body;
    auto pdf = client().get("/tickets/" + id + "/uk-reports/" + preview.str("id") + "/pdf", ann);
    ASSERT_EQ(pdf.status, 200u);
    // The ticket has three pictures and the draft names two. A count of 3 would mean that left_out
    // was drawn as well, a count of 1 that the PNG or the JPEG is missing.
    EXPECT_EQ(images_in(pdf.body), 2);

    auto issued = client().post("/tickets/" + id + "/uk-reports/" + preview.str("id") + "/issue",
                                json::object{}, ann);
    ASSERT_EQ(issued.status, 200u) << issued.body;
    auto final_pdf =
        client().get("/tickets/" + id + "/uk-reports/" + preview.str("id") + "/pdf", ann);
    // Issuing keeps the id, and the issued PDF must hold the same two photos as the draft.
    EXPECT_EQ(images_in(final_pdf.body), 2);
}

}  // namespace
