#pragma once

// The base of the network features whose working data (buffers, model
// runners, filters) stay out of their headers: each feature's .cpp
// specialises feature_state<Self> and the base owns one of them from
// construction to destruction.

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <memory>

namespace zvl::features {

// Specialised, default-constructible, in the .cpp of the feature Self.
template <class Self>
struct feature_state;

template <class Self>
class stateful_base : public base<Self> {
protected:
    using state = feature_state<Self>;

    // Instantiated only in Self's .cpp, where the state is complete; the
    // deleter is fixed there too, so the destructor runs anywhere.
    explicit stateful_base(const char* name) : base<Self>(name), m_state(new state(), [](state* s) { delete s; }) {}

    std::unique_ptr<state, void (*)(state*)> m_state;
};

} // namespace zvl::features
