#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zvl {

namespace detail {

template <class P>
struct observable_pointer;

template <class T>
struct observable_pointer<std::shared_ptr<T>> {
    using target = T;
    static std::shared_ptr<T> lock(const std::shared_ptr<T>& p) noexcept { return p; }
};

template <class T>
struct observable_pointer<std::weak_ptr<T>> {
    using target = T;
    static std::shared_ptr<T> lock(const std::weak_ptr<T>& p) noexcept { return p.lock(); }
};

} // namespace detail

// A listener list of shared or weak pointers. Notification copies the live
// listeners under the shared lock and calls them after releasing it, so a
// listener may add or remove listeners (itself included) while it is
// called; a listener removed during a notification may still be called by
// it once. Expired and empty entries are never called and are pruned by
// the notification that finds them.
template <class P>
class smart_ptr_observable {
    using traits = detail::observable_pointer<P>;

public:
    using listener_ptr = std::shared_ptr<typename traits::target>;

    // The same listener may be added more than once.
    void add(P listener)
    {
        std::unique_lock lock(m_mutex);
        m_listeners.push_back(std::move(listener));
        m_count.store(m_listeners.size(), std::memory_order_release);
    }

    // Removes the first entry that points at the same object; the others
    // keep their order.
    void remove(const P& listener)
    {
        auto target = traits::lock(listener);
        if (!target)
            return;
        std::unique_lock lock(m_mutex);
        auto it =
            std::find_if(m_listeners.begin(), m_listeners.end(), [&](const P& p) { return traits::lock(p) == target; });
        if (it != m_listeners.end())
            m_listeners.erase(it);
        m_count.store(m_listeners.size(), std::memory_order_release);
    }

    void clear()
    {
        std::unique_lock lock(m_mutex);
        m_listeners.clear();
        m_count.store(0, std::memory_order_release);
    }

    bool empty() const { return m_count.load(std::memory_order_acquire) == 0; }

    // Calls fn(const listener_ptr&) for each live listener, in list order.
    // An exception from fn stops the notification and leaves notify.
    template <class F>
    void notify(F&& fn)
    {
        // Most lists on a frame's road have no listeners: they cost no lock.
        if (empty())
            return;
        // A few listeners are the rule: they are held on the stack, so a
        // notification on a per-frame road allocates nothing.
        constexpr std::size_t held_inline = 4;
        std::array<listener_ptr, held_inline> few;
        std::vector<listener_ptr> more;
        std::size_t count = 0;
        bool dead_found = false;
        {
            std::shared_lock lock(m_mutex);
            if (m_listeners.size() > held_inline)
                more.reserve(m_listeners.size());
            for (const P& p : m_listeners) {
                if (auto l = traits::lock(p)) {
                    if (m_listeners.size() > held_inline)
                        more.push_back(std::move(l));
                    else
                        few[count] = std::move(l);
                    ++count;
                } else {
                    dead_found = true;
                }
            }
        }
        // Other notifications may hold the shared lock at the same time,
        // so pruning takes the exclusive one.
        if (dead_found) {
            std::unique_lock lock(m_mutex);
            std::erase_if(m_listeners, [](const P& p) { return !traits::lock(p); });
            m_count.store(m_listeners.size(), std::memory_order_release);
        }
        if (!more.empty()) {
            for (const auto& l : more)
                fn(l);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            fn(few[i]);
    }

private:
    mutable std::shared_mutex m_mutex;
    std::vector<P> m_listeners;
    // The list's size, written under the exclusive lock and read without one.
    std::atomic<std::size_t> m_count{0};
};

} // namespace zvl
