#include "zvl/utils/internal/resources/resource_io.hpp"

#include "zvl/utils/errors.hpp"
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
    m_stream.emplace();
    m_stream->open(m_path, mode | std::ios::binary);
    if (!m_stream->is_open()) {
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
    std::istream& in = open_for_read();
    std::vector<std::uint8_t> data;
    bool complete = false;
    try {
        // A directory opens, but its "size" is no byte count.
        std::error_code ignored;
        if (!std::filesystem::is_directory(m_path, ignored)) {
            in.seekg(0, std::ios::end);
            std::streamoff size = in.tellg();
            if (size > 0) {
                data.resize(static_cast<size_t>(size));
                in.seekg(0, std::ios::beg);
                in.read(reinterpret_cast<char*>(data.data()), size);
                complete = in.gcount() == size;
            } else {
                complete = size == 0;
            }
        }
    } catch (...) {
        close();
        throw;
    }
    close();
    if (!complete)
        raise<std::runtime_error>(utils_errors::resource_io_unit, utils_errors::cannot_read_line,
                                  utils_errors::cannot_read + m_path);
    return data;
}

void resource_impl<std::fstream>::write_all(const std::vector<std::uint8_t>& data)
{
    std::fstream& out = open(std::ios::out | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    bool written = !out.fail();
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
