#pragma once

// Frames with a camera image, and features that record what the recognizer
// does with them, for the recognizer's tests.

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/identified_class.hpp>
#include <zvl/types/planar_image.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace recognizer_test {

using zvl::frame_data;
using fid = zvl::interfaces::feature_id;

// Added by a recording feature's process: the frame number it saw.
using seen_event = zvl::simple_event<std::uint64_t, 9300>;
// Added by a recording feature's postprocess to its first frame: the second
// frame's number.
using partner_event = zvl::simple_event<std::uint64_t, 9301>;

inline zvl::full_image_t small_image()
{
    zvl::bpc8_image_t image(zvl::make_color_plane(16), zvl::interfaces::pixel_format::rgba, zvl::image_format(2, 2));
    return zvl::full_image_t(image);
}

inline frame_data frame_with_image(std::uint64_t number)
{
    frame_data frame;
    frame.add_full_img(small_image());
    frame.frame_number = number;
    return frame;
}

template <class E>
void add_value(frame_data& frame, std::uint64_t value)
{
    frame.add_event(zvl::allocate_unique<E>(zvl::event_pool<E>{}, value));
}

template <class E>
std::uint64_t value_of(const frame_data& frame)
{
    const E* e = frame.find_event<E>();
    return e ? e->value : 0;
}

// A unique type id for test features that stand for no built-in feature.
template <int N>
unsigned long own_id()
{
    return zvl::identified_class<unsigned long, std::integral_constant<int, N>>::static_type_id();
}

// What the features did, in the order they did it, from any thread.
class journal {
public:
    void add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // Position of the line, or -1.
    long position(const std::string& line) const
    {
        auto all = lines();
        auto found = std::find(all.begin(), all.end(), line);
        return found == all.end() ? -1 : static_cast<long>(found - all.begin());
    }

    bool contains(const std::string& line) const { return position(line) >= 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A feature as a host would write one: journals "<name>:start:<n>" and
// "<name>:end:<n>" around its process of frame n, "<name>:post:<a>:<b>" for
// postprocess of frames a and b, and "<name>:clean".
class recording_feature final : public zvl::interfaces::feature {
public:
    recording_feature(std::string name, unsigned long id, journal& log) : m_name(std::move(name)), m_id(id), m_log(log)
    {}

    unsigned long get_id() const override { return m_id; }
    std::string get_name() const override { return m_name; }
    bool get_aux_flag() const override { return false; }
    void clean() override { m_log.add(m_name + ":clean"); }

    void process(const std::shared_ptr<zvl::interfaces::frame_data>& given) override
    {
        const auto frame = zvl::library_frame(given, "test");
        const auto n = std::to_string(frame->frame_number);
        m_log.add(m_name + ":start:" + n);
        if (hook)
            hook(*frame);
        std::this_thread::sleep_for(delay);
        if (fail)
            throw std::runtime_error(m_name + " failed");
        add_value<seen_event>(*frame, frame->frame_number);
        m_log.add(m_name + ":end:" + n);
    }

    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>& given_first,
                     const std::shared_ptr<zvl::interfaces::frame_data>& given_second) override
    {
        const auto first = zvl::library_frame(given_first, "test");
        const auto second = zvl::library_frame(given_second, "test");
        m_log.add(m_name + ":post:" + std::to_string(first->frame_number) + ":" + std::to_string(second->frame_number));
        add_value<partner_event>(*first, second->frame_number);
    }

    std::atomic<bool> fail{false};
    std::chrono::milliseconds delay{0};
    // Runs at the start of process (for example to block it).
    std::function<void(frame_data&)> hook;

private:
    std::string m_name;
    unsigned long m_id;
    journal& m_log;
};

// A one-shot gate a feature or callback can wait at.
class gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_open; });
    }

    // Whether it opened within the time.
    bool wait_for(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

} // namespace recognizer_test
