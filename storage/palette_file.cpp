#include "storage/palette_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/binary_file.h"

namespace orv {

std::optional<size_t> read_palette_file(const std::string& file_name, PaletteBytes& bytes, std::string& reason) {
    reason.clear();
    BinaryFile stream;
    if (!stream.open(file_name, "rb")) {
        if (stream.error_number() != ENOENT) reason = stream.error();
        return std::nullopt;
    }
    size_t got = stream.read(bytes.data(), bytes.size());
    if (!stream.error().empty()) {
        reason = stream.error();
        return std::nullopt;
    }
    return got;
}

bool write_palette_file(const std::string& file_name, const PaletteBytes& bytes, std::string& reason) {
    const std::string fresh = "." + file_name + ".new";
    BinaryFile stream;
    if (!stream.open(fresh, "wb")) {
        // Whatever stands under that name (a link, a FIFO) is not ours to remove.
        bool irregular = stream.error_number() == 0 || stream.error_number() == ELOOP;
        reason = irregular ? "cannot use " + fresh + " (" + stream.error() + ")" : stream.error();
        return false;
    }
    bool ok = stream.write(bytes.data(), bytes.size()) && stream.sync();
    reason = stream.error();
    if (!stream.close() && ok) {
        ok = false;
        reason = stream.error();
    }
    if (ok && std::rename(fresh.c_str(), file_name.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) std::remove(fresh.c_str());
    return ok;
}

}  // namespace orv
