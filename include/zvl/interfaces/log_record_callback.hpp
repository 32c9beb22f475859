#pragma once

#include <zvl/interfaces/severity_level.hpp>
#include <zvl/sdk_export.h>

#include <string>

namespace zvl::interfaces {

// Implemented by the host to receive log records. Called on whichever
// thread wrote the record, while the log's lock is held: the callback must
// return quickly and must not call back into the library's logging.
class ZVL_SDK_EXPORT log_record_callback {
public:
    virtual ~log_record_callback() = default;

    // `line` is the whole formatted record, "[zvl_sdk|time|LEVEL][tag] text".
    virtual void on_record(severity_level level, const std::string& tag, const std::string& line) = 0;
};

} // namespace zvl::interfaces
