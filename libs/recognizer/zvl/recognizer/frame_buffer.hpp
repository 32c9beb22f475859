#pragma once

#include <zvl/types/frame_data.hpp>
#include <zvl/utils/log.hpp>

#include <cstddef>
#include <vector>
#include <mutex>
#include <string>

namespace zvl {

// Frames that enter and leave by exchange of content (events and scalar
// fields), never by copy. The slots are kept and reused, so a queue that
// stays within its size allocates nothing per frame. Not synchronised.
class swapable_queue {
public:
    std::size_t size() const noexcept { return m_size; }

    // Appends a frame that takes over the caller's content; the caller's
    // frame is left empty.
    void push_back(frame_data& frame)
    {
        if (m_size == m_slots.size())
            grow();
        m_slots[(m_head + m_size) % m_slots.size()].swap(frame);
        ++m_size;
    }

    // Exchanges the oldest frame's content with the caller's and destroys
    // the slot's content, which then was the caller's former content.
    void pop_front(frame_data& frame)
    {
        m_slots[m_head].swap(frame);
        pop_front();
    }

    // Destroys the oldest frame.
    void pop_front()
    {
        m_slots[m_head].clear();
        m_head = (m_head + 1) % m_slots.size();
        --m_size;
    }

    void clear()
    {
        while (m_size > 0)
            pop_front();
    }

private:
    // Moves the frames, oldest first, into a larger ring of empty slots.
    void grow()
    {
        std::vector<frame_data> slots(m_slots.empty() ? 4 : 2 * m_slots.size());
        for (std::size_t i = 0; i < m_size; ++i)
            slots[i].swap(m_slots[(m_head + i) % m_slots.size()]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<frame_data> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

// A bounded first-in-first-out buffer of frames under its own mutex: at
// most `capacity` frames, the oldest destroyed to make room.
template <class Queue>
class frame_buffer : public logged_object {
public:
    static constexpr std::size_t capacity = 2;

    explicit frame_buffer(std::string name) : logged_object(std::move(name)) {}

    void push(frame_data& frame)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= capacity)
            m_queue.pop_front();
        m_queue.push_back(frame);
    }

    // False, with the caller's frame untouched, when the buffer is empty.
    bool pop(frame_data& frame)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() == 0)
            return false;
        m_queue.pop_front(frame);
        return true;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    mutable std::mutex m_mutex;
    Queue m_queue;
};

} // namespace zvl
