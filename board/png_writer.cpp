/*
 * Guards the order of calls and the row count around a PngLibrary, which does the writing. start()
 * creates it, write_row() counts the rows it accepts, and finish() insists on the full count.
 * Failures set a flag that makes later steps fail too.
 */
#include "board/png_writer.h"

#include "board/png_library.h"

namespace orv {

IndexedPngStream::IndexedPngStream() = default;
IndexedPngStream::~IndexedPngStream() = default;

bool IndexedPngStream::fail(const std::string& why) {
    failed_ = true;
    // The first reason stays; later calls on a spent stream would otherwise replace it with "the
    // picture was not started".
    if (error_.empty()) error_ = why;
    return false;
}

bool IndexedPngStream::start(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                             const std::vector<PngText>& texts) {
    if (library_ != nullptr || failed_) return fail("the picture was started twice");
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) return fail("no picture of that size");
    library_ = std::make_unique<PngLibrary>();
    if (!library_->ready()) return fail("out of memory");
    width_ = width;
    height_ = height;
    if (!library_->write_header(file, width, height, palette_rgb, texts)) return fail(library_->message());
    return true;
}

bool IndexedPngStream::write_row(const uint8_t* row) {
    if (library_ == nullptr || failed_) return fail("the picture was not started");
    // With height 3, a fourth row finds rows_written_ at 3 and spends the stream, so finish() then
    // fails too.
    if (rows_written_ >= height_) return fail("more rows than the picture has");
    if (!library_->write_row(row)) return fail(library_->message());
    ++rows_written_;
    return true;
}

bool IndexedPngStream::finish() {
    if (library_ == nullptr || failed_) return fail("the picture was not started");
    if (rows_written_ != height_) return fail("rows are missing");
    if (!library_->write_end()) return fail(library_->message());
    return true;
}

}  // namespace orv
