/*
 * Words a system failure through strerror, except number 0, which becomes "unknown error".
 */
#include "storage/result.h"

#include <cstring>

namespace orv {

Result Result::system_failure(int error_number) {
    return Result(error_number, error_number != 0 ? std::strerror(error_number) : "unknown error");
}

}  // namespace orv
