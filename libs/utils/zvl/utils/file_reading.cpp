#include "zvl/utils/file_reading.hpp"

#include "zvl/utils/errors.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl {

namespace {

constexpr const char* source_path = "libs/utils/zvl/utils/file_reading";

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

struct extension_row {
    std::string_view extension;
    file_purpose purpose;
};

// Text the library parses whole (configuration, scripts, shaders) stays far
// below 16 MiB; images, models and sounds may be large but never need more
// than 256 MiB on a device.
constexpr std::array<extension_row, 31> extensions = {{
    {".json", file_purpose::configuration}, {".config", file_purpose::configuration},
    {".js", file_purpose::script},          {".mjs", file_purpose::script},
    {".vert", file_purpose::shader},        {".frag", file_purpose::shader},
    {".glsl", file_purpose::shader},        {".vs", file_purpose::shader},
    {".fs", file_purpose::shader},          {".comp", file_purpose::shader},
    {".geom", file_purpose::shader},        {".png", file_purpose::image},
    {".jpg", file_purpose::image},          {".jpeg", file_purpose::image},
    {".ktx", file_purpose::image},          {".ktx2", file_purpose::image},
    {".bmp", file_purpose::image},          {".tga", file_purpose::image},
    {".ppm", file_purpose::image},          {".glb", file_purpose::model},
    {".gltf", file_purpose::model},         {".bin", file_purpose::model},
    {".tflite", file_purpose::model},       {".bbin", file_purpose::model},
    {".wav", file_purpose::sound},          {".ogg", file_purpose::sound},
    {".mp3", file_purpose::sound},          {".m4a", file_purpose::sound},
    {".aac", file_purpose::sound},          {".ttf", file_purpose::font},
    {".otf", file_purpose::font},
}};

std::atomic<std::uint64_t> pixel_budget{default_image_pixel_budget};

std::string describe_limit(const file_size_limit& limit)
{
    return "The file is larger than the limit of " + std::to_string(limit.max_bytes) + " bytes for " +
           std::string(limit.name) + " files: ";
}

// Refuses anything but a regular file within the purpose's limit.
void check_status(const struct stat& status, std::string_view name, file_purpose purpose)
{
    if (!S_ISREG(status.st_mode))
        raise<std::runtime_error>(source_path, 62, "The file is not a regular file: " + std::string(name));
    const file_size_limit& limit = size_limit_of(purpose);
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > limit.max_bytes)
        raise<std::runtime_error>(source_path, 65, describe_limit(limit) + std::string(name));
}

} // namespace

const std::array<file_size_limit, 8> file_size_limits = {{
    {file_purpose::configuration, "configuration", 16 * mib},
    {file_purpose::script, "script", 16 * mib},
    {file_purpose::shader, "shader", 16 * mib},
    {file_purpose::image, "image", 256 * mib},
    {file_purpose::model, "model", 256 * mib},
    {file_purpose::sound, "sound", 256 * mib},
    {file_purpose::font, "font", 64 * mib},
    {file_purpose::other, "other", 256 * mib},
}};

const file_size_limit& size_limit_of(file_purpose purpose) { return file_size_limits[static_cast<size_t>(purpose)]; }

file_purpose purpose_of_path(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot == std::string_view::npos)
        return file_purpose::other;
    std::string extension(file.substr(dot));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const extension_row& row : extensions)
        if (row.extension == extension)
            return row.purpose;
    return file_purpose::other;
}

checked_file::checked_file(checked_file&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_path(std::move(other.m_path))
{}

checked_file::~checked_file()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::uint8_t> checked_file::read_all()
{
    std::vector<std::uint8_t> data(static_cast<size_t>(m_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(m_fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            raise<std::runtime_error>(source_path, 118, "The file cannot be read: " + m_path);
        done += static_cast<size_t>(n);
    }
    return data;
}

checked_file open_checked_file(const std::string& path, file_purpose purpose)
{
    // A first look without opening: opening a device may already act on it.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        raise<std::runtime_error>(source_path, 129, "The file cannot be opened: " + path);
    check_status(status, path, purpose);

    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raise<std::runtime_error>(source_path, 137, "The file cannot be opened: " + path);
    checked_file file(fd, 0, path);
    // The entry may have been replaced since the first look: what counts is
    // what was opened.
    if (::fstat(fd, &status) != 0)
        raise<std::runtime_error>(source_path, 142, "The file cannot be opened: " + path);
    check_status(status, path, purpose);
    file.m_size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

std::vector<std::uint8_t> read_checked_file(const std::string& path, file_purpose purpose)
{
    return open_checked_file(path, purpose).read_all();
}

std::uint64_t checked_file_size(int fd, std::string_view name, file_purpose purpose)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        raise<std::runtime_error>(source_path, 157, "The file cannot be opened: " + std::string(name));
    check_status(status, name, purpose);
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t image_pixel_budget() { return pixel_budget.load(std::memory_order_relaxed); }

void set_image_pixel_budget(std::uint64_t pixels) { pixel_budget.store(pixels, std::memory_order_relaxed); }

void check_image_extent(std::uint64_t width, std::uint64_t height, std::uint64_t max_side, std::string_view name,
                        std::uint64_t layers)
{
    const std::string extent = std::to_string(width) + "x" + std::to_string(height) + " pixels, beyond ";
    const std::string declared =
        "The image declares " + (layers > 1 ? std::to_string(layers) + " layers of " : std::string()) + extent;
    if (width > max_side || height > max_side)
        raise<std::runtime_error>(source_path, 171,
                                  declared + "the largest texture side of " + std::to_string(max_side) + ": " +
                                      std::string(name));
    const std::uint64_t budget = image_pixel_budget();
    const std::uint64_t layer_budget = budget / std::max<std::uint64_t>(layers, 1);
    if (height != 0 && width > layer_budget / height)
        raise<std::runtime_error>(
            source_path, 176, declared + "the budget of " + std::to_string(budget) + " pixels: " + std::string(name));
}

} // namespace zvl
