#include "zvl/utils/file_writing.hpp"

#include "zvl/utils/internal/resources/resource_io.hpp"

namespace zvl {

std::shared_ptr<resource> open_file_for_writing(const std::string& path)
{
    return std::make_shared<file_resource>(path);
}

} // namespace zvl
