#include "zvl/scene/internal/assets/resource.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/io/file_extension.hpp"
#include "zvl/scene/internal/io/texture_file.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::resource;

template <class T>
T load_value(const std::string& path, const resource_context& context);

// Both run on the task queue and hold the resource manager while they use
// it: the host may release it while a read is still running.
template <>
io::texture_data load_value(const std::string& path, const resource_context& context)
{
    std::string found;
    std::vector<std::uint8_t> bytes;
    {
        const resource_manager::in_use manager = resource_manager::use();
        found = io::find_effect_file(context, path).to_string();
        bytes = manager.get().read_resource(found);
    }
    return io::decode_texture_file(bytes, found);
}

template <>
std::vector<std::uint8_t> load_value(const std::string& path, const resource_context& context)
{
    const resource_manager::in_use manager = resource_manager::use();
    return manager.get().read_resource(io::find_effect_file(context, path).to_string());
}

} // namespace

bool is_decoded_image_name(std::string_view path)
{
    const std::string extension = io::lower_extension(path);
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

template <class T>
resource<T>::resource(std::string path, const resource_context& context)
    : logged_object("resource " + path), m_path(std::move(path))
{
    if (m_path.empty())
        return;
    m_task = async::spawn(gcd_scheduler::instance(), [path = m_path, context = context] {
                 return load_value<T>(path, context);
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
