#pragma once

#include "zvl/utils/log.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/url.hpp"

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

template <class Stream>
class resource_impl;

// A file on disk, opened in binary mode.
template <>
class resource_impl<std::fstream> final : public resource {
public:
    explicit resource_impl(std::string path);
    ~resource_impl() override;

    std::istream& open_for_read() override;
    std::ostream& open_for_write() override;
    std::string path() const override { return m_path; }
    bool is_open() const override;
    void close() override;
    // Reads only a regular file within the size limit of what its
    // extension names (see file_reading.hpp), never blocking on a FIFO.
    // Raises "The file cannot be read: <path>" when fewer bytes arrive than
    // the file's size (a file that shrank, an I/O error).
    std::vector<std::uint8_t> read_all() override;
    // Raises "The file cannot be written: <path>" when a write, the flush or
    // the close fails, so a full disk is not taken for success.
    void write_all(const std::vector<std::uint8_t>& data) override;

private:
    std::fstream& open(std::ios::openmode mode);

    std::optional<std::fstream> m_stream;
    std::string m_path;
};

using file_resource = resource_impl<std::fstream>;

// The "file" scheme: the URL's path is a local file path; host and port are
// ignored.
class local_file_handler final : public url_scheme_handler, public logged_object {
public:
    local_file_handler();

    const std::string& scheme() const override;
    // True for any kind of entry, directories included. File-system errors
    // other than "not found" propagate as std::filesystem::filesystem_error.
    bool exists(const Url& url) const override;
    std::shared_ptr<resource> open(const Url& url) const override;
};

// Answers a lookup that failed without raising: finds and opens nothing.
class no_file_handler final : public url_scheme_handler {
public:
    const std::string& scheme() const override;
    bool exists(const Url&) const override { return false; }
    std::shared_ptr<resource> open(const Url&) const override { return nullptr; }
};

} // namespace zvl
