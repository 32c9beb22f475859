#include "zvl/scene/internal/assets/resource.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/io/file_extension.hpp"
#include "zvl/scene/internal/io/texture_file.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <concepts>
#include <istream>
#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::resource;

// Enough for a PNG's header and a JPEG's frame header behind the usual
// metadata; a header further in is read from the whole file.
constexpr std::size_t k_head_bytes = 64 * 1024;

// On the task queue, holding the resource manager while it is used: the
// host may release it while a read is still running.
std::vector<std::uint8_t> load_bytes(const std::string& path, const resource_context& context)
{
    const resource_manager::in_use manager = resource_manager::use();
    return manager.get().read_resource(io::find_effect_file(context, path).to_string());
}

// On the task queue as above. The decode takes no more than the `held`
// bytes the header declared when the resource was made.
io::texture_data load_image(const std::string& path, const resource_context& context, std::uint64_t held)
{
    std::string found;
    std::vector<std::uint8_t> bytes;
    {
        const resource_manager::in_use manager = resource_manager::use();
        found = io::find_effect_file(context, path).to_string();
        bytes = manager.get().read_resource(found);
    }
    io::texture_data decoded = io::decode_texture_file(bytes, found, [&](std::uint64_t pixel_bytes) {
        // The pixels are allocated next: not for a load given up meanwhile.
        context.throw_if_cancelled();
        if (pixel_bytes > held)
            raise<std::runtime_error>(errors::k_source, errors::k_grown_line,
                                      format(errors::k_grown, found.c_str(), static_cast<unsigned long long>(pixel_bytes),
                                             static_cast<unsigned long long>(held)));
    });
    // A load given up during the decode may still hold this resource until
    // its task ends: the pixels go now, not with it.
    context.throw_if_cancelled();
    return decoded;
}

// On the calling thread: the bytes the file's decoded pixels will take,
// from its header, in its first bytes or else in the whole file; none for
// a missing file (the task reports it). Throws what the decode would throw
// before decoding.
std::uint64_t declared_pixel_bytes(const std::string& path, const resource_context& context)
{
    const resource_manager::in_use manager = resource_manager::use();
    const Url where = io::find_effect_file(context, path, true);
    if (where.scheme.empty() && where.path.empty())
        return 0;
    const std::string found = where.to_string();
    std::vector<std::uint8_t> head(k_head_bytes);
    {
        const std::shared_ptr<::zvl::resource> file = manager.get().open_resource(found);
        std::istream& in = file->open_for_read();
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        file->close();
    }
    if (head.size() < k_head_bytes)
        return io::decoded_texture_bytes(head, found);
    try {
        return io::decoded_texture_bytes(head, found);
    } catch (const std::runtime_error&) {
    }
    return io::decoded_texture_bytes(manager.get().read_resource(found), found);
}

} // namespace

bool is_decoded_image_name(std::string_view path)
{
    const std::string extension = io::lower_extension(path);
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

template <class T>
resource<T>::resource(std::string path, const resource_context& context)
    requires(!std::same_as<T, io::texture_data>)
    : logged_object("resource " + path), m_path(std::move(path))
{
    if (m_path.empty())
        return;
    // The explicit instantiation below may instantiate both constructors
    // for every kind (clang does), whatever their constraints.
    if constexpr (!std::same_as<T, io::texture_data>)
        m_task = async::spawn(gcd_scheduler::instance(), [path = m_path, context = context] {
                     return load_bytes(path, context);
                 }).share();
}

template <class T>
resource<T>::resource(std::string path, const resource_context& context,
                      const std::shared_ptr<fxr::device_account>& account) requires std::same_as<T, io::texture_data>
    : logged_object("resource " + path), m_path(std::move(path))
{
    if (m_path.empty())
        return;
    // A file that cannot be found, read or taken holds nothing: the task
    // meets the same failure and the collection rethrows it.
    std::uint64_t declared = 0;
    try {
        declared = declared_pixel_bytes(m_path, context);
    } catch (const std::exception&) {
    }
    m_hold = fxr::device_account::hold(account, declared, m_path);
    if constexpr (std::same_as<T, io::texture_data>)
        m_task = async::spawn(gcd_scheduler::instance(), [path = m_path, context = context, declared] {
                     return load_image(path, context, declared);
                 }).share();
}

template <class T>
resource<T>::~resource() = default;

template <class T>
T resource<T>::value() const
{
    if (!m_task.valid())
        raise<std::logic_error>(errors::k_source, errors::k_no_path_line, errors::k_no_path);
    return m_task.get();
}

template class resource<io::texture_data>;
template class resource<std::vector<std::uint8_t>>;

} // namespace zvl::assets
