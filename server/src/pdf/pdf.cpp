/*
 * Builds a PDF in memory by moving a vertical cursor, y, down A4 pages. Text, pictures and table
 * rows first ask ensure() for room, which may start a new page, then draw at y and advance it.
 * Cairo hands the written bytes to append_bytes, which collects them in Impl::bytes; they are
 * complete only after finish() has closed the surface. Pictures are recognised by their leading
 * bytes and decoded into cairo surfaces, which the drawing code must destroy.
 */
#include "pdf/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace orvex::pdf {

namespace {
constexpr double kA4Short = 595.28;  // points
constexpr double kA4Long = 841.89;
// Applied on all four sides: a portrait page leaves 595.28 - 84 = 511.28 points for content, and
// text may run down to 799.89.
constexpr double kMargin = 42;
constexpr double kCellPad = 3;

// Cairo may call this many times, with pieces of any length, so each piece is appended. The
// closure is the address of Impl::bytes, which must stay put while the surface lives.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
// Reading position in a PNG held in memory. The bytes are borrowed, so the string must outlive the
// decoding.
struct PngSource {
    const std::string* bytes;
    std::size_t at = 0;
};
// Cairo expects exactly `length` bytes for each call, so a truncated file is reported as a read
// error rather than filled in part.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* src = static_cast<PngSource*>(closure);
    if (src->at + length > src->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, src->bytes->data() + src->at, length);
    src->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// libjpeg knows just the base part and passes back a pointer to it. base must remain the first
// member, since jpeg_failed casts that pointer to the whole struct.
struct JpegFailure {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// libjpeg's error_exit must not return, and its default ends the process. Jumping back into
// jpeg_surface turns a broken picture into a nullptr result.
void jpeg_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Decodes a baseline or progressive JPEG into a cairo surface; nullptr when it cannot.
cairo_surface_t* jpeg_surface(const std::string& bytes) {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.base);
    failure.base.error_exit = jpeg_failed;
    cairo_surface_t* surface = nullptr;
    // setjmp gives 0 when first called; a later jump from jpeg_failed lands here with 1. It has to
    // be set before the first libjpeg call that can fail.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Must come after the header is read, which sets the default, and before decompression starts.
    // Grey pictures are thereby expanded to three bytes a pixel, which the loop below relies on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The product is computed in 64 bits so that it cannot overflow an int. 8000 x 7500 is exactly
    // 60 million and passes; 10000 x 6001 is refused before any pixel memory is taken.
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    // Photos of phones run to tens of megapixels; a page needs far less.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 60'000'000LL) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows of a cairo image may be padded, so each row's address is found from the stride and not
    // from w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> line(static_cast<std::size_t>(w) * 3);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = line.data();
        const int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
        // RGB24 is a native 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue in 0
        // to 7: the bytes 255, 128, 0 become 0x00FF8000.
        auto* out =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
            out[x] = (std::uint32_t{line[x * 3]} << 16) | (std::uint32_t{line[x * 3 + 1]} << 8) |
                     std::uint32_t{line[x * 3 + 2]};
    }
    // The pixels were written behind cairo's back; this makes it drop anything it had cached for
    // the surface.
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

// Chooses the decoder by the leading bytes, never by a name or declared type. The caller owns the
// returned surface; nullptr stands for an unknown kind as well as a failed decode.
cairo_surface_t* picture_surface(const std::string& bytes) {
    static const unsigned char png_magic[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() > 4 && std::memcmp(bytes.data(), png_magic, 4) == 0) {
        PngSource src{&bytes};
        auto* s = cairo_image_surface_create_from_png_stream(read_png, &src);
        // On failure cairo returns an error surface rather than a null pointer, so the status has
        // to be asked.
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8) {
        auto* s = jpeg_surface(bytes);
        if (!s) return nullptr;
        // The PDF embeds the JPEG as it is rather than the decoded pixels.
        auto copy = std::make_unique<std::string>(bytes);
        // Pointer and size are taken before release() empties the unique_ptr. The string itself
        // does not move, so the pointer stays valid until cairo calls the lambda, which takes
        // ownership back and frees it.
        const auto* data = reinterpret_cast<const unsigned char*>(copy->data());
        const auto size = copy->size();
        cairo_surface_set_mime_data(
            s, CAIRO_MIME_TYPE_JPEG, data, size,
            [](void* p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
            copy.release());
        return s;
    }
    return nullptr;
}

// Height kept for a picture in a table cell, and the tallest it is drawn there.
constexpr double kPictureHeight = 26;

}  // namespace

// The signature is tested here first because picture_surface would accept a JPEG too. The picture
// is then really decoded, so a file with a good start and a damaged rest gives false.
bool readable_png(const std::string& bytes) {
    static const unsigned char png_magic[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() <= 4 || std::memcmp(bytes.data(), png_magic, 4) != 0) return false;
    cairo_surface_t* s = picture_surface(bytes);
    if (!s) return false;
    cairo_surface_destroy(s);
    return true;
}

// State of one document. y is the distance from the top of the page to the next free point, and y
// == kMargin is how the code recognises a page with nothing on it yet.
struct Document::Impl {
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    double width = 0, height = 0, y = kMargin;
    bool finished = false;

    double content_width() const { return width - 2 * kMargin; }

    // Returns a layout the caller must release with g_object_unref. Pango measures in units of
    // 1/1024 point, hence the factors of PANGO_SCALE; the absolute size keeps the font independent
    // of any screen resolution. A word wider than the line is broken between characters instead of
    // running over the edge.
    PangoLayout* layout(const std::string& text, double size, bool bold, double wrap_width) {
        PangoLayout* l = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
        pango_layout_set_font_description(l, font);
        pango_font_description_free(font);
        pango_layout_set_width(l, static_cast<int>(wrap_width * PANGO_SCALE));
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
        // The second test stops a block taller than a page from asking for new pages for ever: at
        // the top of a page it is drawn anyway.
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
            // Cairo draws a line from its baseline, while y marks its top. Both pango values count
            // from the top of the layout, so a line with top 14 and baseline 25 is drawn 11 points
            // below y, whichever page it lands on.
            cairo_move_to(cr, kMargin, y + (static_cast<double>(baseline) / PANGO_SCALE - top));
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
    // The stream keeps the address of d.bytes. Impl lives on the heap and Document cannot be
    // copied, so that address holds for the document's life.
    d.surface = cairo_pdf_surface_create_for_stream(append_bytes, &d.bytes, d.width, d.height);
    d.cr = cairo_create(d.surface);
    // Cairo passes a surface's error on to the context made from it, so this one test covers both
    // calls.
    if (cairo_status(d.cr) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo: cannot start a PDF");
    cairo_set_source_rgb(d.cr, 0, 0, 0);
}

// After finish() both pointers are null and nothing is left to free; this serves a document
// dropped before it was finished.
Document::~Document() {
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
// An empty value is printed as a dash, so the reader sees that the field is blank.
void Document::field(const std::string& label, const std::string& value) {
    impl_->text_block(label + ": " + (value.empty() ? "—" : value), 10, false, 2);
}
// Moves the cursor without a page check; the next block's ensure() starts a new page if the space
// ran past the bottom.
void Document::space(double points) { impl_->y += points; }

bool Document::image(const std::string& bytes, double max_height) {
    auto& d = *impl_;
    cairo_surface_t* picture = picture_surface(bytes);
    if (!picture) return false;
    const double w = cairo_image_surface_get_width(picture);
    const double h = cairo_image_surface_get_height(picture);
    // Capping at the usable page height means the picture fits on a fresh page, whatever
    // max_height was asked for.
    const double limit = std::min(max_height, d.height - 2 * kMargin);
    // The 1.0 keeps small pictures from being enlarged. A 1000 x 500 picture on a portrait page
    // with a limit of 300 has the choices 0.511, 0.6 and 1, and is drawn about 511 x 256.
    const double scale = std::min({d.content_width() / w, limit / h, 1.0});
    d.ensure(h * scale);
    // Save and restore undo the shift and the scale, and also bring back the black source set in
    // the constructor, which later text depends on.
    cairo_save(d.cr);
    cairo_translate(d.cr, kMargin, d.y);
    cairo_scale(d.cr, scale, scale);
    cairo_set_source_surface(d.cr, picture, 0, 0);
    cairo_paint(d.cr);
    cairo_restore(d.cr);
    cairo_surface_destroy(picture);
    d.y += h * scale + 6;
    return true;
}

void Document::page_break() {
    if (impl_->y > kMargin) impl_->new_page();
}

void Document::table(const std::vector<Column>& columns,
                     const std::vector<std::vector<std::string>>& rows) {
    table(columns, rows, {});
}

void Document::table(const std::vector<Column>& columns,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& struck) {
    std::vector<Row> all;
    all.reserve(rows.size());
    // A struck list shorter than the rows leaves the remaining rows uncrossed.
    for (std::size_t r = 0; r < rows.size(); ++r)
        all.push_back(Row{rows[r], r < struck.size() && struck[r], {}});
    table(columns, all);
}

void Document::table(const std::vector<Column>& columns, const std::vector<Row>& rows) {
    auto& d = *impl_;
    if (columns.empty()) return;
    // Weights below 0.1 count as 0.1, so a zero weight still gets a narrow column and the total
    // cannot be zero. Weights 1 and 3 on a portrait page give 127.82 and 383.46 points.
    const double total =
        std::accumulate(columns.begin(), columns.end(), 0.0,
                        [](double s, const Column& c) { return s + std::max(c.weight, 0.1); });
    std::vector<double> widths;
    for (const auto& c : columns)
        widths.push_back(d.content_width() * std::max(c.weight, 0.1) / total);

    std::vector<std::string> head;
    for (const auto& c : columns) head.push_back(c.title);
    // Draws one row; a row that starts a new page repeats the header above itself.
    const Row heading{head, false, {}};
    // Works in two passes: the first measures all cells to find the row's height, the second draws
    // them at that height. It is a std::function because it calls itself for the repeated header;
    // `bold` marks the header row.
    std::function<void(const Row&, bool)> draw_row = [&](const Row& row, bool bold) {
        const auto& cells = row.cells;
        const bool strike = row.struck;
        std::vector<PangoLayout*> layouts;
        std::vector<cairo_surface_t*> pictures(columns.size(), nullptr);
        std::vector<double> text_h(columns.size(), 0);
        // The first picture for a column wins; pictures for columns the table does not have are
        // ignored.
        for (const auto& [column, bytes] : row.pictures)
            if (column < columns.size() && !pictures[column])
                pictures[column] = picture_surface(bytes);
        double row_h = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // A row with too few cells gets blank ones, and cells beyond the last column are not
            // drawn.
            const std::string& text = i < cells.size() ? cells[i] : std::string();
            auto* l = d.layout(text, bold ? 8 : 8.5, bold, widths[i] - 2 * kCellPad);
            text_h[i] = text.empty() ? 0 : Impl::height_of(l);
            row_h = std::max(row_h, text_h[i] + (pictures[i] ? kPictureHeight : 0));
            layouts.push_back(l);
        }
        // A row without text or pictures is still 10 + 6 = 16 points high; one with just a picture
        // is 26 + 6 = 32.
        row_h = std::max(row_h, 10.0) + 2 * kCellPad;
        // Rows are not split between pages. The header is drawn with bold set, so it cannot ask
        // for another header and the recursion ends after one level. It also moves d.y, which is
        // why positions are read after this line.
        if (d.ensure(row_h) && !bold) draw_row(heading, true);
        double x = kMargin;
        cairo_set_line_width(d.cr, 0.5);
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            cairo_rectangle(d.cr, x, d.y, widths[i], row_h);
            cairo_stroke(d.cr);
            d.draw(layouts[i], x + kCellPad, d.y + kCellPad);
            if (strike) {
                // One line through each line of the cell's text.
                PangoLayoutIter* it = pango_layout_get_iter(layouts[i]);
                do {
                    PangoRectangle ink, logical;
                    pango_layout_iter_get_line_extents(it, &ink, &logical);
                    // Blank lines have no width and get no stroke.
                    if (logical.width > 0) {
                        const double top = d.y + kCellPad + logical.y / double(PANGO_SCALE);
                        const double mid = top + logical.height / double(PANGO_SCALE) * 0.55;
                        const double left = x + kCellPad + logical.x / double(PANGO_SCALE);
                        cairo_move_to(d.cr, left, mid);
                        cairo_line_to(d.cr, left + logical.width / double(PANGO_SCALE), mid);
                        cairo_stroke(d.cr);
                    }
                } while (pango_layout_iter_next_line(it));
                pango_layout_iter_free(it);
            }
            if (auto* picture = pictures[i]) {
                const double w = cairo_image_surface_get_width(picture);
                const double h = cairo_image_surface_get_height(picture);
                // The smallest factor keeps the picture inside both the padded cell width and
                // kPictureHeight, without enlarging it.
                const double scale =
                    std::min({(widths[i] - 2 * kCellPad) / w, kPictureHeight / h, 1.0});
                cairo_save(d.cr);
                cairo_translate(d.cr, x + kCellPad, d.y + kCellPad + text_h[i]);
                cairo_scale(d.cr, scale, scale);
                cairo_set_source_surface(d.cr, picture, 0, 0);
                cairo_paint(d.cr);
                cairo_restore(d.cr);
                cairo_surface_destroy(picture);
            }
            g_object_unref(layouts[i]);
            x += widths[i];
        }
        d.y += row_h;
    };
    draw_row(heading, true);
    for (const auto& row : rows) draw_row(row, false);
    d.y += 6;
}

// Can be called again: once finished, the stored bytes are returned without touching cairo.
std::string Document::finish() {
    auto& d = *impl_;
    if (d.finished) return d.bytes;
    cairo_show_page(d.cr);
    cairo_destroy(d.cr);
    d.cr = nullptr;
    // Finishing writes the remaining parts of the PDF through append_bytes. The status is read
    // after that, to catch write errors, and before the surface is destroyed.
    cairo_surface_finish(d.surface);
    auto status = cairo_surface_status(d.surface);
    cairo_surface_destroy(d.surface);
    d.surface = nullptr;
    d.finished = true;
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: the PDF was not written");
    return d.bytes;
}

}  // namespace orvex::pdf
