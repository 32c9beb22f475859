/*
 * Makes a uniquely named folder on construction and deletes it on destruction.
 */
#include "zvl/test_support/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zvl::test {

temp_folder::temp_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zvl_test_XXXXXX").string();
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern;
}

temp_folder::~temp_folder()
{
    // Takes the error of a failed removal, which would otherwise be thrown from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace zvl::test
