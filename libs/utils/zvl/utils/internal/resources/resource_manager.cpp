/*
 * Turns a resource name into bytes: it joins the name with the context's prefixes and the
 * registered base locations, asks the scheme handlers which candidate exists, and opens or reads
 * the first hit. find_resource does the search for the other lookups and leaves its output URL
 * untouched on a miss, so callers take an empty path as not found. Reads of cacheable names go
 * through resources_cache, which calls back into the manager to resolve and open. A handler and a
 * base location must be added before a lookup can succeed. One mutex guards the location list,
 * another the instance's lifetime.
 */
#include "zvl/utils/resource_manager.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/internal/utils_errors.hpp"
#include "zvl/utils/internal/resources/encrypted_resource.hpp"
#include "zvl/utils/internal/resources/module_catalog.hpp"
#include "zvl/utils/internal/resources/resource_io.hpp"
#include "zvl/utils/internal/resources/resources_cache.hpp"
#include "zvl/version_info.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace zvl {
namespace {

// A base URL text as it is stored: one trailing "/" dropped ("res/" and
// "res" are the same location; "file:///" stays), parsed and normalised.
Url location_url(const std::string& text)
{
    std::string trimmed = text;
    if (trimmed.size() > 1 && trimmed.back() == '/' && trimmed[trimmed.size() - 2] != '/')
        trimmed.pop_back();
    Url url(trimmed);
    url.normalize_path();
    return url;
}

// Held shared by the users of resource_manager::use and exclusively by the
// destructor while it makes the instance unreachable. Never destroyed, so
// that users on other threads may still reach it while the process exits.
std::shared_mutex& lifetime_mutex()
{
    static auto* mutex = new std::shared_mutex;
    return *mutex;
}

} // namespace

// The shared lock is taken before the instance is looked up, so the destructor cannot unregister
// the manager between the two steps.
resource_manager::in_use::in_use() : m_lock(lifetime_mutex())
{
    m_manager = &scoped_singleton<resource_manager>::instance();
}

// Only the path is filled in: "/m/face.tflite" gives "/m/face.tflite.bbin" with no scheme. The
// result is therefore handed straight to the handler already chosen for the model, not matched by
// scheme again.
Url encrypted_companion_url(const Url& model)
{
    Url companion;
    companion.path = model.path + ".bbin";
    return companion;
}

// The cache gets a reference to a manager still under construction, which works because the
// cache's constructor only stores it.
resource_manager::resource_manager()
    : logged_object("resource_manager"), m_default_handler(std::make_unique<no_file_handler>()),
      m_cache(std::make_unique<resources_cache>(*this))
{
    log_info(tag(), "Resource manager created. SDK version: %s. Resources version: %s", version_info::sdk_version_text,
             version_info::resources_version_text);
    // temp_directory_path raises when there is no usable temporary directory. The path is only
    // logged, so that must not stop construction.
    try {
        log_info(tag(), "_tmp: %s", std::filesystem::temp_directory_path().c_str());
    } catch (const std::exception& e) {
        log_error(tag(), "exception: %s", e.what());
    }
}

resource_manager::~resource_manager()
{
    // Waits for the users that hold the instance; later ones find none.
    std::unique_lock lock(lifetime_mutex());
    // The lock is a local and is released when this body ends, before the members are destroyed;
    // unregistering has to happen while it is still held.
    unregister();
}

void resource_manager::add_resource_path(const std::string& url)
{
    Url location = location_url(url);
    if (location.scheme.empty()) {
        log_warning(tag(), "There is no scheme in URL: %s", url.c_str());
        raise<std::runtime_error>(utils_errors::resource_manager_unit, utils_errors::no_scheme_line,
                                  utils_errors::no_scheme + url);
    }
    // The text is made before the URL is moved into the list, and it is the identity by which
    // duplicates and removals are matched.
    std::string text = location.to_string();
    std::unique_lock lock(m_mutex);
    log_debug(tag(), "added base url: %s", text.c_str());
    auto existing = std::find_if(m_search_locations.begin(), m_search_locations.end(),
                                 [&](const search_location& l) { return l.text == text; });
    if (existing != m_search_locations.end())
        ++existing->use_count;
    else
        m_search_locations.push_back({std::move(location), std::move(text), 1});
}

void resource_manager::remove_resource_path(const std::string& url)
{
    std::string text = location_url(url).to_string();
    std::unique_lock lock(m_mutex);
    for (auto it = m_search_locations.begin(); it != m_search_locations.end();) {
        // The count is compared before it drops: 2 becomes 1 and the location stays, 1 erases it.
        // The text test comes first so that other locations keep their counts. A text that was
        // never added changes nothing.
        if (it->text == text && it->use_count-- <= 1)
            it = m_search_locations.erase(it);
        else
            ++it;
    }
}

// An unknown scheme is only logged, not raised; lookups that need it fail later in find_resource.
void resource_manager::add_url_scheme_handler(const std::string& scheme)
{
    if (scheme != "file") {
        log_warning(tag(), "URL scheme handler creation failed. Unknown scheme provided: %s", scheme.c_str());
        return;
    }
    m_handlers.push_back(std::make_unique<local_file_handler>());
}

// Destroys each handler of that scheme, so pointers to them returned earlier by find_resource
// become invalid.
void resource_manager::remove_url_scheme_handler(const std::string& scheme)
{
    std::erase_if(m_handlers, [&](const auto& handler) { return handler->scheme() == scheme; });
}

std::vector<search_location> resource_manager::locations_snapshot() const
{
    // Lookups work on a copy so that neither the cache's lock nor the
    // one-time reading of "modules.json" ever runs under this lock.
    std::shared_lock lock(m_mutex);
    return m_search_locations;
}

std::vector<std::string> resource_manager::search_locations() const
{
    std::vector<std::string> texts;
    for (const auto& location : locations_snapshot())
        texts.push_back(location.text);
    return texts;
}

// The text must be the candidate's to_string() form, because the cache uses that as its key. A
// cached entry counts as existing without asking the handler, even if the file has since gone.
bool resource_manager::probe(const url_scheme_handler& handler, const Url& candidate, const std::string& text) const
{
    if (use_cache() && m_cache->contains(text))
        return true;
    if (handler.exists(candidate))
        return true;
    // A model present only in encrypted form is still reported under its plain name;
    // open_with_handler makes the same choice again when opening.
    return text.ends_with(".tflite") && handler.exists(encrypted_companion_url(candidate));
}

void resource_manager::raise_not_found(const std::string& message) const
{
    raise<std::runtime_error>(utils_errors::resource_manager_unit, utils_errors::not_found_line, message);
}

std::string resource_manager::not_found_message(std::string_view url, const std::vector<std::string>& locations,
                                                const std::unordered_set<std::string>& prefixes, bool with_note)
{
    std::string message = "Resource not found with specified URL: \"";
    message.append(url).append("\". Search locations: ");
    for (const auto& location : locations)
        message.append(location).append(", ");
    message.append(". Search context: ");
    for (const auto& prefix : prefixes)
        message.append(prefix).append(", ");
    if (with_note)
        message += module_catalog::process().note_for(*this, url);
    return message;
}

// Tries all locations for one prefix before going on to the next prefix, and the first hit wins.
// The returned pointer is owned by the manager; on a miss that does not raise it is the default
// handler, not null.
url_scheme_handler* resource_manager::find_resource(const std::string& url, Url& resolved, bool throw_if_missing,
                                                    const resource_context& context, bool log_errors)
{
    std::vector<search_location> locations = locations_snapshot();
    for (const auto& prefix : context.prefixes) {
        Url relative(join_path(prefix, url));
        for (const auto& location : locations) {
            // A name with its own scheme ignores the base location, but it is still tested inside
            // this loop, so with no location registered it is not tested at all.
            Url candidate = relative.scheme.empty() ? url_join(location.url, relative) : relative;
            candidate.normalize_path();
            std::string text = candidate.to_string();
            log_debug(tag(), "use_url: %s", text.c_str());

            bool scheme_handled = false;
            for (const auto& handler : m_handlers) {
                if (handler->scheme() != candidate.scheme)
                    continue;
                scheme_handled = true;
                if (probe(*handler, candidate, text)) {
                    resolved = std::move(candidate);
                    return handler.get();
                }
            }
            // A scheme without a handler ends the whole search here; the remaining locations and
            // prefixes are not tried.
            if (!scheme_handled) {
                std::string message =
                    "There is no URL handler for scheme: \"" + candidate.scheme + "\". Available schemes: ";
                for (size_t i = 0; i < m_handlers.size(); ++i)
                    message.append(i ? ", " : "").append(m_handlers[i]->scheme());
                if (log_errors)
                    log_error(tag(), "%s", message.c_str());
                if (throw_if_missing)
                    raise<std::runtime_error>(utils_errors::resource_manager_unit, utils_errors::no_handler_line,
                                              message);
                return m_default_handler.get();
            }
        }
    }

    // A silent miss, as from has_resource, skips building the message and its catalog note.
    if (throw_if_missing || log_errors) {
        std::vector<std::string> texts;
        for (const auto& location : locations)
            texts.push_back(location.text);
        std::string message = not_found_message(url, texts, context.prefixes, true);
        if (log_errors)
            log_error(tag(), "%s", message.c_str());
        if (throw_if_missing)
            raise_not_found(message);
    }
    return m_default_handler.get();
}

bool resource_manager::has_resource(const std::string& url, const resource_context& context)
{
    Url resolved;
    find_resource(url, resolved, false, context, false);
    return !resolved.path.empty();
}

// The plain file wins when both forms exist; the encrypted companion is wrapped only when the
// plain model is absent.
std::shared_ptr<resource> resource_manager::open_with_handler(const url_scheme_handler& handler, const Url& resolved)
{
    if (resolved.to_string().ends_with(".tflite") && !handler.exists(resolved))
        return std::make_shared<encrypted_resource>(handler.open(encrypted_companion_url(resolved)));
    return handler.open(resolved);
}

// Without must_exist, a miss gives a null pointer. With it, a miss raises and is logged whatever
// log_errors says, since the second lookup always asks for both.
std::shared_ptr<resource> resource_manager::open_resource(const std::string& url, bool must_exist,
                                                          const resource_context& context, bool log_errors)
{
    if (!must_exist) {
        Url probe_url;
        find_resource(url, probe_url, false, context, log_errors);
        if (probe_url.path.empty())
            return nullptr;
    }
    // The search runs again after a successful probe, so a file that disappears between the two
    // lookups raises instead of giving null.
    Url resolved;
    url_scheme_handler* handler = find_resource(url, resolved, true, context, true);
    return open_with_handler(*handler, resolved);
}

// The choice of the cache rests on the extension of the name as given, before it is resolved. Both
// ways raise when the resource is not found.
std::vector<std::uint8_t> resource_manager::read_resource(const std::string& url, const resource_context& context)
{
    if (use_cache() && m_cache->is_cacheable(url))
        return m_cache->get(url, context);
    return open_resource(url, true, context, true)->read_all();
}

// The bytes are copied as they are: no decoding, no line-end changes, and embedded zero bytes are
// kept.
std::string resource_manager::read_resource_text(const std::string& url, const resource_context& context)
{
    std::vector<std::uint8_t> bytes = read_resource(url, context);
    return std::string(bytes.begin(), bytes.end());
}

// The fallback covers only a failed lookup. A resource that is found but cannot be read still
// raises.
std::string resource_manager::read_resource_text_or(const std::string& url, std::string_view fallback,
                                                    const resource_context& context)
{
    Url resolved;
    find_resource(url, resolved, false, context, false);
    if (resolved.path.empty())
        return std::string(fallback);
    return read_resource_text(url, context);
}

// Reads the whole file from its start, wherever the descriptor's offset stood, and moves that
// offset. The descriptor is not closed here and stays with the caller.
std::vector<std::uint8_t> resource_manager::read_file_by_descriptor(int fd)
{
    // Reads errno, so it must be called straight after the failing system call, before anything
    // else can overwrite the value.
    auto fail = [](int line, const char* what) {
        raise<std::runtime_error>(utils_errors::resource_manager_unit, line, std::string(what) + std::strerror(errno));
    };
    // Seeking to the end yields the size. A pipe or socket cannot seek and fails here.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        fail(utils_errors::descriptor_end_seek_line, utils_errors::descriptor_end_seek);
    // A device seeks too, and a sparse file may claim any size: both are
    // refused before the buffer is made.
    checked_file_size(fd, "file descriptor " + std::to_string(fd), file_purpose::image);
    std::vector<std::uint8_t> data(static_cast<size_t>(end));
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fail(utils_errors::descriptor_begin_seek_line, utils_errors::descriptor_begin_seek);
    // read() may return less than asked (pipes, signals); keep reading until
    // the file's size has arrived or it ends early.
    size_t done = 0;
    // For a 10-byte file, a read of 4 leaves 6 to ask for at offset 4. Bytes appended after the
    // size was taken are not read.
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(utils_errors::descriptor_read_line, utils_errors::descriptor_read);
        // Zero means end of file, so the file shrank after it was measured; without this check the
        // loop would never finish.
        if (n == 0)
            raise<std::runtime_error>(utils_errors::resource_manager_unit, utils_errors::descriptor_short_line,
                                      utils_errors::descriptor_short + std::to_string(done) + " of " +
                                          std::to_string(data.size()) + " bytes");
        done += static_cast<size_t>(n);
    }
    return data;
}

} // namespace zvl
