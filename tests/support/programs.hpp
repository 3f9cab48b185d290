// What the program jobs' tests share: a program file `kProgramFile`, a job's work awaited `settled`, a job
// found by its key `job_of`, an answer as one line `compact`, the member's sign-off of a held answer
// `signed_off`, and how the jobs' values are shown when an expectation fails.
#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>

#include "base/json.hpp"
#include "computer/programs/jobs.hpp"

namespace test_support {

// The first bytes of a 64-bit Mach-O program file, and a little more; its SHA-256 begins with
// 0f9c591b48cff8a53f12f09dcfad478560f5c0c9.
inline const std::string kProgramFile = std::string{"\xCF\xFA\xED\xFE"} + "rest of a program";

// Waits, for a bounded while of real time, until the job's work is over; its state then.
std::optional<computer::programs::State> settled(const computer::programs::Jobs& jobs, const std::string& id);

// The id of the job with the key; empty when there is none.
std::string job_of(computer::programs::Jobs& jobs, std::string_view key);

// An answer as one line of JSON; empty when it cannot be written.
std::string compact(const base::Json& answer);

// The member's sign-off of a held answer's card.
base::Json signed_off(const base::Json& held, std::string id);

}  // namespace test_support

namespace computer::programs {

void PrintTo(const Source& source, std::ostream* out);
void PrintTo(const Staged& staged, std::ostream* out);
void PrintTo(const Ready& ready, std::ostream* out);
void PrintTo(const State& state, std::ostream* out);
void PrintTo(const signoffs::Facts& facts, std::ostream* out);

// Found through the value's own namespace, as the printer looks for it.
template <class T>
void PrintTo(const std::expected<T, std::string>& value, std::ostream* out) {
    if (value)
        PrintTo(*value, out);
    else
        *out << "refused: " << value.error();
}
inline void PrintTo(const std::optional<State>& state, std::ostream* out) {
    if (state)
        PrintTo(*state, out);
    else
        *out << "no job";
}

}  // namespace computer::programs
