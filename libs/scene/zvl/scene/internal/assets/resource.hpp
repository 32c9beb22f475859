#pragma once

#include <zvl/fxr/device_account.hpp>
#include <zvl/interfaces/resource.hpp>
#include <zvl/platform/async/task.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/log.hpp>

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zvl {

namespace io {
struct texture_data;
}

namespace assets {

// The value of a background resource collected by an image.
template <class T>
class resource_value {
public:
    virtual ~resource_value() = default;
    // Waits for the loading task and rethrows its failure.
    virtual T value() const = 0;
};

// The texts an image kind raises for a resource it cannot load from.
struct resource_errors {
    const char* source;
    int missing_line;
    const char* missing;
    int wrong_line;
    const char* wrong;
};

// The value of a resource an image loads from: a missing resource or one of
// another kind raises std::invalid_argument with the kind's texts.
template <class T>
const resource_value<T>& resource_of_kind(const interfaces::resource* resource, const resource_errors& errors)
{
    if (resource == nullptr)
        raise<std::invalid_argument>(errors.source, errors.missing_line, errors.missing);
    const auto* value = dynamic_cast<const resource_value<T>*>(resource);
    if (value == nullptr)
        raise<std::invalid_argument>(errors.source, errors.wrong_line, errors.wrong + resource->path());
    return *value;
}

// A file of the effect read (and, for images, decoded) on the process-wide
// task queue from the moment it is created. The task works on its own
// copies of the path and the search context, so dropping the resource
// neither blocks nor leaves the task reading a destroyed object.
template <class T>
class resource final : public interfaces::resource, public resource_value<T>, logged_object {
public:
    resource(std::string path, const resource_context& context)
        requires(!std::same_as<T, io::texture_data>);
    // An image holds the bytes of its decoded pixels in its effect's device
    // account from before the decode until it goes. They are read from the
    // file's header on the calling thread, which then queues the decode;
    // past the account's limit, zvl::limit_error naming the path and
    // nothing is made. A file whose header cannot be read holds nothing
    // and fails its collection as before; the decode refuses a file that
    // has grown since its header was read.
    resource(std::string path, const resource_context& context,
             const std::shared_ptr<fxr::device_account>& account) requires std::same_as<T, io::texture_data>;
    ~resource() override;

    bool loaded() const override { return !m_task.valid() || m_task.ready(); }
    std::string path() const override { return m_path; }

    // The decoded image shares its pixel owner; bytes are copied. A
    // resource without a path has nothing to give and raises.
    T value() const override;

    // What the resource holds in its effect's device account: an image's
    // decoded bytes, nothing for bytes.
    const fxr::device_hold& hold() const noexcept { return m_hold; }

private:
    std::string m_path;
    // Given back once the resource's share of the decoded pixels has gone
    // with the task.
    fxr::device_hold m_hold;
    async::shared_task<T> m_task;
};

using image_resource = resource<io::texture_data>;
using bytes_resource = resource<std::vector<std::uint8_t>>;

// Decoded images for ".png", ".jpg" and ".jpeg" (any case), bytes for
// every other name.
bool is_decoded_image_name(std::string_view path);

} // namespace assets
} // namespace zvl
