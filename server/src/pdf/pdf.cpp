/*
 * Lays out text and tables from top to bottom on A4 pages and returns the PDF as a string of
 * bytes. The drawing calls share one cursor, y, which moves down as blocks are added and goes back
 * to the top margin on a new page. Pango measures and wraps the text, cairo draws it and hands the
 * output to a callback that appends to the document's own buffer. Content has to be added before
 * finish, which releases the drawing context and surface.
 */
#include "pdf/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>

namespace orvex::pdf {

namespace {
constexpr double kA4Short = 595.28;  // points
constexpr double kA4Long = 841.89;
constexpr double kMargin = 42;
constexpr double kCellPad = 3;

// Called by cairo whenever it has output ready; closure is the bytes string given when the surface
// was created, so that string must outlive the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

struct Document::Impl {
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Distance from the top edge in points; the next block starts here.
    double width = 0, height = 0, y = kMargin;
    bool finished = false;

    double content_width() const { return width - 2 * kMargin; }

    // The caller owns the returned layout and must release it with g_object_unref. Sizes and
    // widths come in points and are multiplied by PANGO_SCALE, which is 1024, so size 8.5 is
    // passed as 8704.
    PangoLayout* layout(const std::string& text, double size, bool bold, double wrap_width) {
        PangoLayout* l = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
        // An absolute size is not scaled by the font resolution, so it stays in the same points as
        // the page.
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
        pango_layout_set_font_description(l, font);
        pango_font_description_free(font);
        pango_layout_set_width(l, static_cast<int>(wrap_width * PANGO_SCALE));
        // Breaks between words where it can, and inside a word too long for the line, so long
        // numbers stay within the width.
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(l, text.c_str(), static_cast<int>(text.size()));
        return l;
    }
    static double height_of(PangoLayout* l) {
        int w = 0, h = 0;
        pango_layout_get_size(l, &w, &h);
        return static_cast<double>(h) / PANGO_SCALE;
    }
    void new_page() {
        cairo_show_page(cr);
        y = kMargin;
    }
    // Starts a new page when `needed` points do not fit; true when it did.
    bool ensure(double needed) {
        // On a portrait page the limit is 841.89 - 42 = 799.89, so a 12 point line at y = 790
        // moves to the next page. At the top of a page no break is made, since a new page would
        // offer no more room and would leave an empty one behind.
        if (y + needed > height - kMargin && y > kMargin) {
            new_page();
            return true;
        }
        return false;
    }
    void draw(PangoLayout* l, double x, double at) {
        cairo_move_to(cr, x, at);
        pango_cairo_show_layout(cr, l);
    }
    // A block of text that may be taller than a page: it is drawn line by line.
    void text_block(const std::string& text, double size, bool bold, double gap_after) {
        PangoLayout* l = layout(text, size, bold, content_width());
        PangoLayoutIter* it = pango_layout_get_iter(l);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            double line_h = static_cast<double>(logical.height) / PANGO_SCALE;
            ensure(line_h);
            int baseline = pango_layout_iter_get_baseline(it);
            double top = static_cast<double>(logical.y) / PANGO_SCALE;
            // Cairo places a line by its baseline, while y is the line's top. Both pango values
            // count from the top of the whole layout, so their difference is the offset within
            // this line: baseline 29 and top 20 give y + 9, whichever page the line lands on.
            cairo_move_to(cr, kMargin, y + (static_cast<double>(baseline) / PANGO_SCALE - top));
            // The line belongs to the layout and must not be freed here.
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
            y += line_h;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        g_object_unref(l);
        y += gap_after;
    }
};

Document::Document(Orientation orientation) : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    d.width = orientation == Orientation::portrait ? kA4Short : kA4Long;
    d.height = orientation == Orientation::portrait ? kA4Long : kA4Short;
    // The address of bytes is kept by cairo; it stays valid because Impl lives on the heap and the
    // document cannot be copied.
    d.surface = cairo_pdf_surface_create_for_stream(append_bytes, &d.bytes, d.width, d.height);
    d.cr = cairo_create(d.surface);
    if (cairo_status(d.cr) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo: cannot start a PDF");
    cairo_set_source_rgb(d.cr, 0, 0, 0);
}

Document::~Document() {
    // After finish both pointers are null and nothing is released twice. Without finish, closing
    // the surface may still write to bytes, which is alive until impl_ goes after this body.
    if (impl_->cr) cairo_destroy(impl_->cr);
    if (impl_->surface) cairo_surface_destroy(impl_->surface);
}

void Document::title(const std::string& text) { impl_->text_block(text, 15, true, 8); }
void Document::heading(const std::string& text) {
    impl_->y += 4;
    impl_->text_block(text, 11.5, true, 4);
}
void Document::paragraph(const std::string& text) {
    impl_->text_block(text.empty() ? " " : text, 10, false, 4);
}
void Document::field(const std::string& label, const std::string& value) {
    impl_->text_block(label + ": " + (value.empty() ? "—" : value), 10, false, 2);
}
void Document::space(double points) { impl_->y += points; }

void Document::table(const std::vector<Column>& columns,
                     const std::vector<std::vector<std::string>>& rows) {
    auto& d = *impl_;
    if (columns.empty()) return;
    // Weights below 0.1 count as 0.1, so a zero weight still gives a visible column and the total
    // cannot be zero. Weights 1 and 3 on a portrait page split 511.28 points into 127.82 and
    // 383.46.
    const double total =
        std::accumulate(columns.begin(), columns.end(), 0.0,
                        [](double s, const Column& c) { return s + std::max(c.weight, 0.1); });
    std::vector<double> widths;
    for (const auto& c : columns)
        widths.push_back(d.content_width() * std::max(c.weight, 0.1) / total);

    std::vector<std::string> head;
    for (const auto& c : columns) head.push_back(c.title);
    // Draws one row; a row that starts a new page repeats the header above itself.
    std::function<void(const std::vector<std::string>&, bool)> draw_row =
        [&](const std::vector<std::string>& cells, bool bold) {
            std::vector<PangoLayout*> layouts;
            double row_h = 0;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                // A short row is filled up with empty cells; cells beyond the last column are not
                // drawn.
                const std::string& text = i < cells.size() ? cells[i] : std::string();
                auto* l = d.layout(text, bold ? 8 : 8.5, bold, widths[i] - 2 * kCellPad);
                // All cells are measured before anything is drawn, because the tallest one sets
                // the height of the row and decides the page break.
                row_h = std::max(row_h, Impl::height_of(l));
                layouts.push_back(l);
            }
            row_h += 2 * kCellPad;
            // The bold flag marks the header and stops it from repeating itself. The repeated
            // header moves d.y down, so the row's position is read after this.
            if (d.ensure(row_h) && !bold) draw_row(head, true);
            double x = kMargin;
            cairo_set_line_width(d.cr, 0.5);
            for (std::size_t i = 0; i < layouts.size(); ++i) {
                cairo_rectangle(d.cr, x, d.y, widths[i], row_h);
                cairo_stroke(d.cr);
                d.draw(layouts[i], x + kCellPad, d.y + kCellPad);
                g_object_unref(layouts[i]);
                x += widths[i];
            }
            d.y += row_h;
        };
    draw_row(head, true);
    for (const auto& row : rows) draw_row(row, false);
    d.y += 6;
}

std::string Document::finish() {
    auto& d = *impl_;
    if (d.finished) return d.bytes;
    // Emits the last page, which new_page has not closed.
    cairo_show_page(d.cr);
    cairo_destroy(d.cr);
    d.cr = nullptr;
    // Finishing flushes the remaining output into bytes; the status is read afterwards to catch
    // write errors, and before the surface is destroyed.
    cairo_surface_finish(d.surface);
    auto status = cairo_surface_status(d.surface);
    cairo_surface_destroy(d.surface);
    d.surface = nullptr;
    d.finished = true;
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: the PDF was not written");
    return d.bytes;
}

}  // namespace orvex::pdf
