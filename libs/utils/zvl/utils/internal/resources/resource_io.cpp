/*
 * Reads and writes local files, whole or as a stream, and serves "file" URLs from the local file
 * system. The optional stream doubles as the open state: open() fills it, close() and a failed
 * open empty it, and another open or whole read in the meantime raises. Whole reads go round the
 * stream through read_checked_file, while whole writes use it and leave it closed.
 */
#include "zvl/utils/internal/resources/resource_io.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/internal/utils_errors.hpp"

#include <filesystem>
#include <system_error>

namespace zvl {
namespace {} // namespace

resource_impl<std::fstream>::resource_impl(std::string path) : m_path(std::move(path)) {}

resource_impl<std::fstream>::~resource_impl()
{
    try {
        close();
    } catch (...) {
        // Destruction only releases the file; there is nobody to tell.
    }
}

std::fstream& resource_impl<std::fstream>::open(std::ios::openmode mode)
{
    if (m_stream)
        raise<std::runtime_error>(utils_errors::resource_io_unit, utils_errors::already_open_line,
                                  utils_errors::already_open);
    // The stream would block on a FIFO and read a device for ever: the
    // entry is checked first. Effect folders do not change while they load,
    // so the check holds for the open that follows.
    if ((mode & std::ios::out) == 0)
        open_checked_file(m_path, purpose_of_path(m_path));
    m_stream.emplace();
    m_stream->open(m_path, mode | std::ios::binary);
    if (!m_stream->is_open()) {
        // An engaged but unopened stream would make every later open() report the file as already
        // open.
        m_stream.reset();
        raise<std::runtime_error>(utils_errors::resource_io_unit, utils_errors::cannot_open_line,
                                  utils_errors::cannot_open + m_path);
    }
    return *m_stream;
}

std::istream& resource_impl<std::fstream>::open_for_read() { return open(std::ios::in); }

std::ostream& resource_impl<std::fstream>::open_for_write() { return open(std::ios::out | std::ios::trunc); }

bool resource_impl<std::fstream>::is_open() const { return m_stream && m_stream->is_open(); }

void resource_impl<std::fstream>::close()
{
    if (!m_stream)
        return;
    m_stream->close();
    m_stream.reset();
}

std::vector<std::uint8_t> resource_impl<std::fstream>::read_all()
{
    // The read below does not use m_stream, so an open stream, perhaps with unwritten data, is
    // refused rather than read past.
    if (m_stream)
        raise<std::runtime_error>(utils_errors::resource_io_unit, utils_errors::already_open_line,
                                  utils_errors::already_open);
    return read_checked_file(m_path, purpose_of_path(m_path));
}

void resource_impl<std::fstream>::write_all(const std::vector<std::uint8_t>& data)
{
    std::fstream& out = open(std::ios::out | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closed before the test because the last buffered bytes are only flushed here, so a full disk
    // may first show up as a failed close.
    out.close();
    bool written = !out.fail();
    // Emptied before the raise, so the object can be opened again after a failed write.
    m_stream.reset();
    if (!written)
        raise<std::runtime_error>(utils_errors::resource_io_unit, utils_errors::cannot_write_line,
                                  utils_errors::cannot_write + m_path);
}

local_file_handler::local_file_handler() : logged_object("local_file_handler") {}

const std::string& local_file_handler::scheme() const
{
    static const std::string name = "file";
    return name;
}

bool local_file_handler::exists(const Url& url) const
{
    std::error_code error;
    auto status = std::filesystem::status(url.path, error);
    // Tested before `error`, which may also be set for a missing entry; in the other order a plain
    // "no" could become an exception. Links are followed, so a dangling one counts as missing,
    // while a folder counts as existing.
    if (status.type() == std::filesystem::file_type::not_found)
        return false;
    if (error)
        throw std::filesystem::filesystem_error("cannot test whether the resource exists", url.path, error);
    return status.type() != std::filesystem::file_type::none;
}

std::shared_ptr<resource> local_file_handler::open(const Url& url) const
{
    return std::make_shared<file_resource>(url.path);
}

const std::string& no_file_handler::scheme() const
{
    static const std::string name;
    return name;
}

} // namespace zvl
