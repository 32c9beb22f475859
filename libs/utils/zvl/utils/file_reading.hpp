#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvl {

// What a file is read as. Effect content is untrusted: each purpose has a
// size above which its file is refused before any byte is read, so a sparse
// or endless file cannot exhaust memory.
enum class file_purpose : std::uint8_t { configuration, script, shader, image, model, sound, font, other };

struct file_size_limit {
    file_purpose purpose;
    std::string_view name; // in error texts: "... for <name> files"
    std::uint64_t max_bytes;
};

// One row per purpose, in the enum's order.
extern const std::array<file_size_limit, 8> file_size_limits;

const file_size_limit& size_limit_of(file_purpose purpose);

// The purpose a path's extension gives (letter case ignored); `other` for
// an extension the library does not read as anything in particular.
file_purpose purpose_of_path(std::string_view path);

// A regular file open for reading, its size known before any byte is read.
// Owns the descriptor.
class checked_file {
public:
    checked_file(checked_file&& other) noexcept;
    checked_file& operator=(checked_file&&) = delete;
    checked_file(const checked_file&) = delete;
    ~checked_file();

    int descriptor() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // The file's `size()` bytes from its start. Raises std::runtime_error
    // "The file cannot be read: <path>" when a read fails or the file ends
    // early.
    std::vector<std::uint8_t> read_all();

private:
    friend checked_file open_checked_file(const std::string& path, file_purpose purpose);
    checked_file(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}

    int m_fd;
    std::uint64_t m_size;
    std::string m_path;
};

// Opens `path` without blocking (a FIFO with no writer does not hold the
// caller) and checks it before anything is read. Raises std::runtime_error
// "The file cannot be opened: <path>" when it does not open, "The file is
// not a regular file: <path>" for a FIFO, device, directory or socket, and
// "The file is larger than the limit of <n> bytes for <name> files: <path>".
checked_file open_checked_file(const std::string& path, file_purpose purpose);

// The whole regular file, checked as open_checked_file does.
std::vector<std::uint8_t> read_checked_file(const std::string& path, file_purpose purpose);

// Checks a descriptor handed in by the host as open_checked_file checks a
// path; `name` stands for the file in the errors. Returns its size.
std::uint64_t checked_file_size(int fd, std::string_view name, file_purpose purpose);

// Decoding an image costs memory in proportion to the pixels its header
// declares, whatever the file's size. The budget is a setting ("zuvelo.config"
// key "max_image_pixels"); the default takes an 8192 x 8192 image.
inline constexpr std::uint64_t default_image_pixel_budget = std::uint64_t{8192} * 8192;
std::uint64_t image_pixel_budget();
void set_image_pixel_budget(std::uint64_t pixels);

// Refuses, from the header's values alone, an image whose side exceeds
// `max_side` (the back end's largest texture side) or whose pixel count
// exceeds the budget: std::runtime_error "The image declares <w>x<h>
// pixels, beyond <what>: <name>". An image of several layers (array
// layers, cube faces, depth slices) counts the pixels of all of them:
// "The image declares <n> layers of <w>x<h> pixels, beyond ...".
void check_image_extent(std::uint64_t width, std::uint64_t height, std::uint64_t max_side, std::string_view name,
                        std::uint64_t layers = 1);

} // namespace zvl
