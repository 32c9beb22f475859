#pragma once

#include "zvl/platform/async/cancellation.hpp"
#include "zvl/utils/log.hpp"
#include "zvl/utils/scoped_singleton.hpp"
#include "zvl/utils/url.hpp"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zvl {

class no_file_handler;
class resources_cache;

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

// The path prefixes a lookup tries the URL text under. The default context
// holds one empty prefix (the text itself); a context without prefixes
// finds nothing.
class resource_context {
public:
    resource_context() : prefixes{std::string()} {}
    resource_context(std::initializer_list<std::string> list) : prefixes(list) {}

    // Throws async::task_cancelled once the load reading through this
    // context (or a copy of it) has been cancelled: a replaced effect load
    // ends at the next file it looks up instead of reading all of them.
    void throw_if_cancelled() const
    {
        if (cancellation)
            async::interruption_point(*cancellation);
    }

    std::unordered_set<std::string> prefixes;
    // Shared with the copies handed to background reads; null for lookups
    // that nothing cancels.
    std::shared_ptr<const async::cancellation_token> cancellation;
};

// A base URL that lookups resolve relative texts against.
struct search_location {
    Url url;
    std::string text;
    std::int32_t use_count = 1;
};

// The process-wide reader of resources. A URL text (a relative path, an
// absolute path or a "file:" URL) is resolved against the search locations
// in the order they were added and opened by the handler of its scheme.
//
// Host calls (init folders, an effect loaded by path) name resources with
// full paths and URLs through find_resource and friends. Names that come
// from effect content go through the confined lookup (find_effect_resource
// and friends), which only resolves inside the effect folder and the
// library's and host's resource folders.
//
// Thread safety: lookups and reads may run on any thread. Search locations
// are changed under an exclusive lock; handler registration and the cache
// switch take no lock and happen while no lookup runs (set-up).
class resource_manager : public logged_object, public scoped_singleton<resource_manager> {
public:
    // The instance, kept from destruction while the holder lives: work on
    // other threads (reads the library started for an effect) may still run
    // when the host releases the manager, whose destruction then waits for
    // it. Holders must not wait for the thread that destroys the manager.
    class in_use {
    public:
        resource_manager& get() const noexcept { return *m_manager; }

    private:
        friend class resource_manager;
        in_use();

        std::shared_lock<std::shared_mutex> m_lock;
        resource_manager* m_manager = nullptr;
    };
    // Raises the missing-instance error when there is no instance.
    static in_use use() { return in_use(); }

    resource_manager();
    ~resource_manager() override;

    // Raises std::runtime_error "There is no scheme in URL: <url>" for a
    // text without scheme. Adding the same location again counts it.
    void add_resource_path(const std::string& url);
    // Drops one count of the location; the last count removes it.
    void remove_resource_path(const std::string& url);
    // Only "file" is known; other names are logged and ignored.
    void add_url_scheme_handler(const std::string& scheme);
    void remove_url_scheme_handler(const std::string& scheme);

    void set_use_cache(bool use) { m_use_cache.store(use, std::memory_order_relaxed); }
    bool use_cache() const { return m_use_cache.load(std::memory_order_relaxed); }

    // Resolves `url`; on success writes the resolved URL and returns the
    // handler that found it. A miss logs (when asked) and raises
    // std::runtime_error (when asked), else returns the do-nothing handler
    // and leaves `resolved` unchanged.
    url_scheme_handler* find_resource(const std::string& url, Url& resolved, bool throw_if_missing,
                                      const resource_context& context = {}, bool log_errors = true);
    // Never raises for a missing resource and never logs.
    bool has_resource(const std::string& url, const resource_context& context = {});
    // Empty when `must_exist` is false and nothing is found. The resource is
    // not opened yet. A missing ".tflite" with a ".bbin" beside it opens as
    // an encrypted resource.
    std::shared_ptr<resource> open_resource(const std::string& url, bool must_exist = true,
                                            const resource_context& context = {}, bool log_errors = true);
    std::vector<std::uint8_t> read_resource(const std::string& url, const resource_context& context = {});
    std::string read_resource_text(const std::string& url, const resource_context& context = {});
    // The resource as text, or the fallback when it is not found (no log).
    std::string read_resource_text_or(const std::string& url, std::string_view fallback,
                                      const resource_context& context = {});

    // The whole file behind an open descriptor, read from its start; the
    // descriptor is neither closed nor restored. Raises std::runtime_error
    // when it is no regular file, is above the image size limit (its files
    // are textures), or a seek or read fails or the file ends early.
    static std::vector<std::uint8_t> read_file_by_descriptor(int fd);

    // Confined lookup of a name from effect content. Tried under the effect
    // folder first, then under each resource folder (every "file" search
    // location except the root "file:///"). A name after the marker
    // "$resources$" or "$builtin$" is only tried under the resource folders.
    // Raises std::invalid_argument for an empty name, an absolute path, a URL
    // scheme, a ".." that leaves its folder or a NUL byte (in the name or the
    // effect folder); a symbolic link that leads out of the effect folder or
    // the resource folder it lies in is not followed. A miss raises the
    // not-found error when `throw_if_missing`, else returns an empty Url.
    Url find_effect_resource(std::string_view effect_folder, std::string_view name, bool throw_if_missing = true,
                             bool log_errors = true);
    bool has_effect_resource(std::string_view effect_folder, std::string_view name);
    std::shared_ptr<resource> open_effect_resource(std::string_view effect_folder, std::string_view name);
    std::vector<std::uint8_t> read_effect_resource(std::string_view effect_folder, std::string_view name);
    std::string read_effect_resource_text(std::string_view effect_folder, std::string_view name);

    // A file of the effect the host names by `effect_url`, by its plain file
    // name (such as "config.json"). The URL resolves like any host path;
    // the file found must then lie, symbolic links followed, inside that
    // effect folder or a resource folder, else std::invalid_argument is
    // raised, as it is for a NUL byte in either text. `fallback` when the
    // effect has no such file.
    std::string read_effect_file_text_or(std::string_view effect_url, std::string_view name, std::string_view fallback);

    // Admits an open descriptor that effect content hands over in place of
    // a name, before anything reads it: it must be open, name a regular
    // file of at most 256 MiB, and that file must lie, canonically, inside
    // one of `effect_folders`' non-empty prefixes or a resource folder of
    // the instance (when one exists). Raises std::invalid_argument "file
    // descriptor <n> is not open", "... is not a regular file", "... is
    // larger than 256 MiB" or "... is outside the effect's folders". Reads
    // nothing and leaves the offset where it was.
    static void check_effect_descriptor(int fd, const resource_context& effect_folders);

    // Opens a resolved URL with the handler that found it.
    std::shared_ptr<resource> open_with_handler(const url_scheme_handler& handler, const Url& resolved);

    // Text forms of the search locations, in search order.
    std::vector<std::string> search_locations() const;
    resources_cache& cache() { return *m_cache; }

private:
    std::vector<search_location> locations_snapshot() const;
    // Whether the handler has the candidate, counting cached entries and a
    // ".bbin" companion of a ".tflite" model.
    bool probe(const url_scheme_handler& handler, const Url& candidate, const std::string& text) const;
    [[noreturn]] void raise_not_found(const std::string& message) const;
    std::string not_found_message(std::string_view url, const std::vector<std::string>& locations,
                                  const std::unordered_set<std::string>& prefixes, bool with_note);
    // The confined lookup; returns the handler that found the name, or null.
    url_scheme_handler* find_effect(std::string_view effect_folder, std::string_view name, Url& resolved,
                                    bool throw_if_missing, bool log_errors);

    std::unique_ptr<no_file_handler> m_default_handler;
    std::vector<std::unique_ptr<url_scheme_handler>> m_handlers;
    std::vector<search_location> m_search_locations;
    std::unique_ptr<resources_cache> m_cache;
    std::atomic<bool> m_use_cache{true};
    mutable std::shared_mutex m_mutex;
};

// The ".bbin" file that stands in for a ".tflite" model: only the path, the
// model's path followed by ".bbin".
Url encrypted_companion_url(const Url& model);

} // namespace zvl
