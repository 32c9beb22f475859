#pragma once

#include <zvl/types/frame_data.hpp>
#include <zvl/utils/log.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace zvl {

// Frames that enter and leave by exchange of content (events and scalar
// fields), never by copy. Not synchronised.
class swapable_queue {
public:
    std::size_t size() const noexcept { return m_frames.size(); }

    // Appends a frame that takes over the caller's content; the caller's
    // frame is left empty.
    void push_back(frame_data& frame) { m_frames.emplace_back(std::move(frame)); }

    // Exchanges the oldest frame's content with the caller's and destroys
    // the slot, which then holds the caller's former content.
    void pop_front(frame_data& frame)
    {
        m_frames.front().swap(frame);
        m_frames.pop_front();
    }

    // Destroys the oldest frame.
    void pop_front() { m_frames.pop_front(); }

    void clear() { m_frames.clear(); }

private:
    std::deque<frame_data> m_frames;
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
