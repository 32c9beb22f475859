#pragma once

#include <zvl/interfaces/egl_context.hpp>
#include <zvl/utils/recursive_shared_mutex.hpp>

#include <memory>

namespace zvl {

// The context holder the effect manager and the recognizer embed. Holds no
// platform context here: has_context is false, activate logs "EGL context
// does not exist" at ERROR and deactivate the same at DEBUG, under the tag
// "egl_context". Any thread may call it.
class egl_context final : public interfaces::egl_context {
public:
    egl_context();
    ~egl_context() override;

    bool has_context() override;
    void activate() override;
    void deactivate() override;

private:
    struct platform_context;

    recursive_shared_mutex m_mutex;
    std::unique_ptr<platform_context> m_context; // nothing sets it on this platform
};

} // namespace zvl
