#pragma once

// A script function handed to a video load becomes a native result listener.
// The function waits in its context's pending-callback table (protected
// from the collector) until the listener fires or dies.

#include "zvl/js_engine/js_traits.hpp"

#include <zvl/interfaces/video.hpp>

#include <cstdint>
#include <memory>

namespace zvl::js::bind {

template <>
struct js_traits<std::shared_ptr<interfaces::video_loading_result_listener>> {
    // The video keeps the listener, possibly past the script context; the
    // listener reaches the context only while its life token holds.
    class video_loading_result_listener_impl final : public interfaces::video_loading_result_listener {
    public:
        video_loading_result_listener_impl(context& ctx, const value& callback);
        ~video_loading_result_listener_impl() override;
        video_loading_result_listener_impl(const video_loading_result_listener_impl&) = delete;
        video_loading_result_listener_impl& operator=(const video_loading_result_listener_impl&) = delete;

        // Calls the stored value once with the result; later results, and
        // any result after the context has gone, call nothing.
        void on_loading_result(bool success) override;

    private:
        context& m_ctx;
        std::weak_ptr<const void> m_ctx_alive;
        // 0 once fired: the table never hands out key 0.
        std::uint64_t m_key;
    };

    // Any value is accepted; one that is not a function is found out, and
    // logged, only when the result arrives.
    static std::shared_ptr<interfaces::video_loading_result_listener> from_js(const value& v);
};

} // namespace zvl::js::bind
