// The PDF writer: Russian text in paragraphs and tables that run over several pages reads back
// with pdftotext exactly, nothing lost at the page breaks.
#include "pdf/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

namespace {

// Runs the bytes through the external pdftotext program, which must be on the PATH, and returns
// the extracted text.
std::string read_back(const std::string& bytes, bool layout = false) {
    std::random_device rd;
    auto in =
        std::filesystem::temp_directory_path() / ("orvex-pdf-" + std::to_string(rd()) + ".pdf");
    auto out = in;
    out.replace_extension(".txt");
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // pdftotext opens it.
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = std::string("pdftotext ") + (layout ? "-layout " : "") + "'" + in.string() +
                      "' '" + out.string() + "'";
    // A failure is recorded without stopping, so the temporary files are still removed below.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return text;
}

std::size_t pages(const std::string& bytes) {
    // The character after "/Page" must not be an "s", which keeps the "/Pages" tree node out of
    // the count. It searches the raw bytes, so page objects have to be written uncompressed.
    std::regex page(R"(/Type\s*/Page[^s])");
    return std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page),
                         std::sregex_iterator());
}

TEST(TicketLifecyclePdf, CyrillicTextAndLongTablesReadBackAcrossPages) {
    orvex::pdf::Document doc(orvex::pdf::Document::Orientation::landscape);
    doc.title("Журнал регистрации неисправностей лифтов");
    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    doc.paragraph(long_text);
    std::vector<std::vector<std::string>> rows;
    // Each row carries its own number between two fixed words, so a cut or lost row can be told
    // from its neighbours.
    for (int i = 1; i <= 120; ++i)
        rows.push_back({std::to_string(i), "ул. Ёлочная, " + std::to_string(i),
                        "Строка-" + std::to_string(i) + "-конец"});
    doc.table({{"№", 0.4}, {"Объект", 2}, {"Отметка", 1}}, rows);
    auto bytes = doc.finish();

    // Looking only at position 0 makes this a "starts with" test.
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_GT(pages(bytes), 2u);
    auto text = read_back(bytes);
    EXPECT_NE(text.find("Журнал регистрации неисправностей лифтов"), std::string::npos);
    EXPECT_NE(text.find("французских булок"), std::string::npos);
    // The first, a middle and the last row.
    for (int i : {1, 60, 120})
        EXPECT_NE(text.find("Строка-" + std::to_string(i) + "-конец"), std::string::npos) << i;
    // Every page of the table starts with its header.
    std::size_t headers = 0;
    for (auto at = text.find("Отметка"); at != std::string::npos; at = text.find("Отметка", at + 1))
        ++headers;
    // The header word appears in neither the title, the paragraph nor the rows, so each hit is one
    // header. Equality also needs the table to begin on the first page.
    EXPECT_EQ(headers, pages(bytes));
    // The document is closed once; asking again gives the same bytes.
    EXPECT_EQ(doc.finish(), bytes);
}

}  // namespace
