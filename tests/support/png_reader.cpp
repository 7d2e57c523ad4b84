/*
 * Decodes a palette PNG into an IndexedPicture in two layers. The outer function owns the file and
 * the libpng structures, and the inner one does the calls that may fail by longjmp. Every failure
 * comes back as false, so cleanup happens in one place and a half-filled picture is dropped.
 */
#include "support/png_reader.h"

#include <png.h>

#include <cstdio>

namespace orv::test {

namespace {
// Nothing with a destructor in this frame: libpng may longjmp out of it.
bool read_into(std::FILE* file, png_structp png, png_infop info, IndexedPicture* picture) {
    // A libpng error in any later call lands here a second time with a nonzero value; the caller
    // then frees everything.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) return false;
    picture->width = static_cast<int>(png_get_image_width(png, info));
    picture->height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        for (int i = 0; i < count; ++i)
            picture->palette.insert(picture->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    picture->pixels.resize(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
    for (int line = 0; line < picture->height; ++line)
        png_read_row(png, picture->pixels.data() + static_cast<size_t>(line) * static_cast<size_t>(picture->width),
                     nullptr);
    // Text chunks may follow the image data; reading to the end puts those into info too.
    png_read_end(png, info);
    png_textp texts = nullptr;
    int text_count = png_get_text(png, info, &texts, nullptr);
    // When a key occurs twice, the later text replaces the earlier one.
    for (int i = 0; i < text_count; ++i) picture->texts[texts[i].key] = texts[i].text;
    return true;
}
}  // namespace

std::optional<IndexedPicture> read_indexed_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    IndexedPicture picture;
    bool ok = info != nullptr && read_into(file, png, info, &picture);
    // Also reached when creation failed and the pointers are null, which libpng accepts.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) return std::nullopt;
    return picture;
}

}  // namespace orv::test
