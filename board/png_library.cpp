/*
 * Drives one libpng write struct to put a palette picture into an open file, turning libpng's
 * error jumps into false returns. The public methods build whatever owns memory and hand plain
 * pointers to the step functions, which are the ones that arm the jump and call libpng. The shared
 * state carries the libpng handles and the last error text. The header comes first; after it come
 * either rows closed by write_end, or ready-made chunks, whose caller supplies IDAT and IEND
 * itself.
 */
#include "board/png_library.h"

#include <png.h>

#include <cstring>

namespace orv {

// Lives on the heap at a fixed address, because libpng keeps a pointer to it for keep_error.
struct PngLibrary::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
};

namespace {
using State = PngLibrary::State;

// libpng reports an error by calling this, which must not return: the
// message is kept and control goes back to the setjmp of the step that
// called libpng.
extern "C" void keep_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<State*>(png_get_error_ptr(png));
    (void)std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "libpng error");
    png_longjmp(png, 1);
}
// Given explicitly because libpng's default handler prints warnings to stderr.
extern "C" void ignore_warning(png_structp, png_const_charp) {}

// Each step that calls libpng is a function of its own with nothing that has
// a destructor in its frame, since libpng may longjmp out of it.
bool header_step(State* state, std::FILE* file, int width, int height, const png_color* colours, png_text* texts,
                 int text_count) {
    // Armed anew in every step: a jump target set by a step that has returned is no longer valid.
    if (setjmp(png_jmpbuf(state->png)) != 0) return false;
    png_init_io(state->png, file);
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(state->png, state->info, colours, 256);
    // Set before png_write_info so that the texts go out ahead of the image data.
    if (text_count > 0) png_set_text(state->png, state->info, texts, text_count);
    png_write_info(state->png, state->info);
    return true;
}

bool row_step(State* state, const uint8_t* row) {
    if (setjmp(png_jmpbuf(state->png)) != 0) return false;
    png_write_row(state->png, row);
    return true;
}

bool end_step(State* state) {
    if (setjmp(png_jmpbuf(state->png)) != 0) return false;
    png_write_end(state->png, state->info);
    return true;
}

bool chunk_step(State* state, const png_byte* type, const PngLibrary::Piece* pieces, size_t count, size_t length) {
    if (setjmp(png_jmpbuf(state->png)) != 0) return false;
    png_write_chunk_start(state->png, type, static_cast<png_uint_32>(length));
    // The length is already in the file, so the pieces must add up to exactly that many bytes.
    for (size_t i = 0; i < count; ++i)
        if (pieces[i].size > 0) png_write_chunk_data(state->png, pieces[i].data, pieces[i].size);
    png_write_chunk_end(state->png);
    return true;
}
}  // namespace

PngLibrary::PngLibrary() : state_(std::make_unique<State>()) {
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state_.get(), keep_error, ignore_warning);
    if (state_->png != nullptr) state_->info = png_create_info_struct(state_->png);
}

// Also copes with a failed construction: libpng does nothing for a null write struct.
PngLibrary::~PngLibrary() { png_destroy_write_struct(&state_->png, &state_->info); }

bool PngLibrary::ready() const { return state_->png != nullptr && state_->info != nullptr; }

const char* PngLibrary::message() const { return state_->message; }

bool PngLibrary::write_header(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                              const std::vector<PngText>& texts) {
    png_color colours[256];
    // Entry 2, for example, takes bytes 6, 7 and 8.
    for (size_t i = 0; i < 256; ++i)
        colours[i] = png_color{palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2]};
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // Zeroes the fields not set below, which libpng could otherwise read as garbage.
        std::memset(&chunks[i], 0, sizeof chunks[i]);
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // png_text wants non-const pointers; the strings belong to the caller and outlast the
        // header step.
        chunks[i].key = const_cast<char*>(texts[i].keyword.c_str());
        chunks[i].text = const_cast<char*>(texts[i].text.c_str());
        chunks[i].text_length = texts[i].text.size();
    }
    return header_step(state_.get(), file, width, height, colours, chunks.data(), static_cast<int>(chunks.size()));
}

bool PngLibrary::write_row(const uint8_t* row) { return row_step(state_.get(), row); }

bool PngLibrary::write_end() { return end_step(state_.get()); }

bool PngLibrary::write_chunk(const char* type, std::span<const Piece> pieces) {
    size_t length = 0;
    for (const Piece& piece : pieces) length += piece.size;
    // A PNG length stops at 2^31 - 1. Checking before the cast to 32 bits matters: 4294967301
    // bytes would otherwise be announced as 5.
    if (length > PNG_UINT_31_MAX) {
        (void)std::snprintf(state_->message, sizeof state_->message, "a chunk too large for a PNG file");
        return false;
    }
    return chunk_step(state_.get(), reinterpret_cast<const png_byte*>(type), pieces.data(), pieces.size(), length);
}

}  // namespace orv
