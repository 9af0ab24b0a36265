#pragma once
// PDF documents of the server (journals, reports): A4 pages laid out top to bottom with pango,
// written by cairo with the DejaVu fonts, so Russian text is embedded and reads back as text.
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace orvex::pdf {

struct Column {
    std::string title;
    double weight = 1;  // share of the table's width
};

// A row of a table: its texts, whether it is crossed out, and pictures (PNG or JPEG bytes) by
// column, drawn under the cell's text within the cell.
struct Row {
    std::vector<std::string> cells;
    bool struck = false;
    std::vector<std::pair<std::size_t, std::string>> pictures;
};

// Whether the bytes are a PNG image that decodes.
bool readable_png(const std::string& bytes);

class Document {
public:
    enum class Orientation { portrait, landscape };
    explicit Document(Orientation orientation = Orientation::portrait);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void title(const std::string& text);      // large bold line
    void heading(const std::string& text);    // bold section line
    void paragraph(const std::string& text);  // wrapped text; "\n" breaks lines
    void field(const std::string& label, const std::string& value);  // "label: value" row
    void table(const std::vector<Column>& columns,
               const std::vector<std::vector<std::string>>& rows);
    // The same table where the rows flagged in `struck` are crossed out by a line through their
    // cells (they stay readable); a row that starts a page repeats the header above itself.
    void table(const std::vector<Column>& columns,
               const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& struck);
    void table(const std::vector<Column>& columns, const std::vector<Row>& rows);
    void space(double points);
    // A PNG or JPEG picture scaled to fit the width and at most `max_height` points; false (and
    // nothing drawn) when the bytes are no picture of those kinds.
    bool image(const std::string& bytes, double max_height = 300);
    // Starts a new page unless the current one is still empty.
    void page_break();
    // Closes the document and returns its bytes; nothing may be added afterwards.
    std::string finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvex::pdf
