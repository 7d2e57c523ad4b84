#include "storage/palette_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/binary_file.h"
#include "storage/whole_file.h"

namespace orv {

Result read_palette_file(const std::string& file_name, PaletteBytes& bytes, size_t& got) {
    got = 0;
    BinaryFile stream;
    if (Result opened = stream.open(file_name, "rb"); !opened) return opened;
    return stream.read(bytes.data(), bytes.size(), got);
}

Result write_palette_file(const std::string& file_name, const PaletteBytes& bytes) {
    // Earlier versions wrote the colours to ".<name>.new" first; one that a
    // killed save left there is of no use to anyone. Only a regular file
    // is removed: whatever else stands there is not ours.
    remove_if_regular("." + file_name + ".new");
    // The new file takes the old one's place by a rename, which only asks
    // for the directory's leave; colours this user may not write are not
    // replaced all the same.
    struct stat status {};
    if (::lstat(file_name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(file_name.c_str(), W_OK) != 0)
        return Result::system_failure(errno);
    return write_whole_file(file_name, bytes.data(), bytes.size(), IfTargetExists::replace_file);
}

}  // namespace orv
