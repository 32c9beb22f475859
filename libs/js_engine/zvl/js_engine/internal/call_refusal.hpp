#pragma once

#include <optional>
#include <string>

namespace zvl::js::bind {

// A bound call that a bound of the effect refused (zvl::limit_error) leaves
// its text here; when the call returns to the engine, the dispatcher takes
// it and throws it to the calling script as an error, so the script sees
// the refusal instead of an undefined result. Per thread: a context runs
// on one thread at a time, and a nested call takes its own refusal before
// the call around it resumes.
void leave_call_refusal(const char* text) noexcept;
std::optional<std::string> take_call_refusal() noexcept;

} // namespace zvl::js::bind
