#include "board/png_writer.h"

#include <png.h>

#include <cstring>

namespace orv {

struct IndexedPngStream::Library {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
};

namespace {
using Library = IndexedPngStream::Library;

// libpng reports an error by calling this, which must not return: the
// message is kept and control goes back to the setjmp of the step that
// called libpng.
extern "C" void keep_error(png_structp png, png_const_charp message) {
    auto* library = static_cast<Library*>(png_get_error_ptr(png));
    std::snprintf(library->message, sizeof library->message, "%s", message != nullptr ? message : "libpng error");
    png_longjmp(png, 1);
}
extern "C" void ignore_warning(png_structp, png_const_charp) {}

// Each step that calls libpng is a function of its own with nothing that has
// a destructor in its frame, since libpng may longjmp out of it.
bool write_header(Library* library, std::FILE* file, int width, int height, const png_color* colours, png_text* texts,
                  int text_count) {
    if (setjmp(png_jmpbuf(library->png)) != 0) return false;
    png_init_io(library->png, file);
    png_set_IHDR(library->png, library->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(library->png, library->info, colours, 256);
    if (text_count > 0) png_set_text(library->png, library->info, texts, text_count);
    png_write_info(library->png, library->info);
    return true;
}

bool write_one_row(Library* library, const uint8_t* row) {
    if (setjmp(png_jmpbuf(library->png)) != 0) return false;
    png_write_row(library->png, row);
    return true;
}

bool write_end(Library* library) {
    if (setjmp(png_jmpbuf(library->png)) != 0) return false;
    png_write_end(library->png, library->info);
    return true;
}
}  // namespace

IndexedPngStream::~IndexedPngStream() {
    if (library_ == nullptr) return;
    png_destroy_write_struct(&library_->png, &library_->info);
    delete library_;
}

bool IndexedPngStream::fail(const std::string& why) {
    failed_ = true;
    if (error_.empty()) error_ = why;
    return false;
}

bool IndexedPngStream::start(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                             const std::vector<PngText>& texts) {
    if (library_ != nullptr || failed_) return fail("the picture was started twice");
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) return fail("no picture of that size");
    library_ = new Library;
    library_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, library_, keep_error, ignore_warning);
    if (library_->png != nullptr) library_->info = png_create_info_struct(library_->png);
    if (library_->png == nullptr || library_->info == nullptr) return fail("out of memory");
    width_ = width;
    height_ = height;

    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = png_color{palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2]};
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(&chunks[i], 0, sizeof chunks[i]);
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(texts[i].keyword.c_str());
        chunks[i].text = const_cast<char*>(texts[i].text.c_str());
        chunks[i].text_length = texts[i].text.size();
    }
    if (!write_header(library_, file, width, height, colours, chunks.data(), static_cast<int>(chunks.size())))
        return fail(library_->message);
    return true;
}

bool IndexedPngStream::write_row(const uint8_t* row) {
    if (library_ == nullptr || failed_) return fail("the picture was not started");
    if (rows_written_ >= height_) return fail("more rows than the picture has");
    if (!write_one_row(library_, row)) return fail(library_->message);
    ++rows_written_;
    return true;
}

bool IndexedPngStream::finish() {
    if (library_ == nullptr || failed_) return fail("the picture was not started");
    if (rows_written_ != height_) return fail("rows are missing");
    if (!write_end(library_)) return fail(library_->message);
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
