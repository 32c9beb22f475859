#pragma once

#include "zvl/utils/log.hpp"
#include "zvl/utils/url.hpp"

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

// A resolved resource: knows its file path and is read or written as a
// stream or whole. Nothing is opened until the first read or write; every
// open makes a fresh stream, so a closed resource can be read again. Used by
// one thread at a time.
class resource {
public:
    virtual ~resource() = default;

    // Raise std::runtime_error "Resource already opened" while open, and
    // "The file cannot be opened: <path>" when the file does not open.
    virtual std::istream& open_for_read() = 0;
    virtual std::ostream& open_for_write() = 0;
    virtual std::string path() const = 0;
    virtual bool is_open() const = 0;
    virtual void close() = 0;
    // The whole content; the resource is closed again afterwards.
    virtual std::vector<std::uint8_t> read_all() = 0;
    virtual void write_all(const std::vector<std::uint8_t>& data) = 0;
};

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
    // Raises "The file cannot be read: <path>" when fewer bytes arrive than
    // the file's size (a file that shrank, a directory, an I/O error).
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

// Finds and opens the resources of one URL scheme. Handlers are stateless
// and shared by every thread of the resource manager.
class url_scheme_handler {
public:
    virtual ~url_scheme_handler() = default;

    virtual const std::string& scheme() const = 0;
    virtual bool exists(const Url& url) const = 0;
    // Empty when nothing can be opened.
    virtual std::shared_ptr<resource> open(const Url& url) const = 0;
};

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
