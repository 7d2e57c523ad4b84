#include "board/png_writer.h"

#include "board/png_library.h"

namespace orv {

IndexedPngStream::IndexedPngStream() = default;
IndexedPngStream::~IndexedPngStream() = default;

bool IndexedPngStream::fail(const std::string& why) {
    failed_ = true;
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

bool write_indexed_png(const std::string& path, const uint8_t* pixels, int width, int height,
                       const uint8_t* palette_rgb) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    {
        IndexedPngStream stream;
        ok = stream.start(file, width, height, palette_rgb);
        for (int row = 0; ok && row < height; ++row)
            ok = stream.write_row(pixels + static_cast<size_t>(row) * static_cast<size_t>(width));
        ok = ok && stream.finish();
    }
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace orv
