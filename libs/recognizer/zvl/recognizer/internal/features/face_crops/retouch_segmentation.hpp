#pragma once

// The eye-bag and acne segmentation features: the first tracked face,
// pinned by four landmarks onto the network's grid in Y, U, V planes plus
// the complement of the last output, gives a mask of the areas the
// retouching features repaint. One design for both; the sizes, names and
// mask event come from a table.

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/feature_classes.hpp>

#include <memory>

namespace zvl::features {

struct retouch_network;

// The shared work of both features.
class retouch_segmentation {
public:
    explicit retouch_segmentation(const retouch_network& network);
    ~retouch_segmentation();

    void process(frame_data& frame);
    // Clears the prior.
    void clean();

private:
    struct state;
    std::unique_ptr<state> m_state;
};

template <>
class eyebags<nn::coreml_runner> final : public base<eyebags<nn::coreml_runner>> {
public:
    eyebags();

protected:
    void process_impl(frame_data& frame) override { m_work.process(frame); }
    void clean_impl() override { m_work.clean(); }

private:
    retouch_segmentation m_work;
};

template <>
class face_acne<nn::coreml_runner> final : public base<face_acne<nn::coreml_runner>> {
public:
    face_acne();

protected:
    void process_impl(frame_data& frame) override { m_work.process(frame); }
    void clean_impl() override { m_work.clean(); }

private:
    retouch_segmentation m_work;
};

} // namespace zvl::features
