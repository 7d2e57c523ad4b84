// Result: how a storage or file-writing call says whether it worked.
//
// A failure carries the error number the system gave (errno's value at the
// moment of the failure) and the reason in words, ready for a message. A
// failure the system did not report (a file that is there but is no regular
// file, a record too short) has error number 0 and its own words. Callers
// decide from the error number and read both from the result itself: no
// decision is taken from the words, and nothing depends on errno after
// another call has run.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace orv {

class [[nodiscard]] Result {
public:
    // Success.
    Result() = default;

    // A failure with the error number and the reason in words.
    static Result failure(int error_number, std::string reason) { return Result(error_number, std::move(reason)); }
    // A failure the system reported: the reason is the system's words for
    // error_number (strerror). Pass errno's value at once, before any other
    // call can change it.
    static Result system_failure(int error_number);

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    int error_number() const { return error_number_; }
    const std::string& reason() const { return reason_; }

    // The same failure with words put before its reason ("cannot write
    // spiral.rgb: " + reason); a success stays a success.
    Result with_context(const std::string& context) const {
        return ok() ? *this : Result(error_number_, context + reason_);
    }
    // The same failure with words put after its reason.
    Result with_suffix(const std::string& suffix) const {
        return ok() ? *this : Result(error_number_, reason_ + suffix);
    }

private:
    Result(int error_number, std::string reason)
        : failed_(true), error_number_(error_number), reason_(std::move(reason)) {}
    bool failed_ = false;
    int error_number_ = 0;
    std::string reason_;
};

// How a caller that turns results into words passes a message on (run
// control to the console and the summary, a tool to standard error).
// Storage procedures never take one: they return their Result.
using ReportProblem = std::function<void(const std::string& message)>;

}  // namespace orv
