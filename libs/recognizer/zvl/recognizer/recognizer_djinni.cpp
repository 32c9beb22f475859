// The class interface of the stand-alone recognizer and the one mapping from
// public feature ids to the internal type ids.

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/features/feature_registry.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <array>

namespace zvl {

namespace {

// Type ids by public id value; 0 where the value selects no feature.
constexpr std::size_t public_id_count = 43;

// Maps a public id value to a type id, starting from all zeros so that gaps read as "selects no
// feature". Entries without a public id are skipped, and where two share one, the later wins.
const std::array<unsigned long, public_id_count>& public_id_table()
{
    // Filled on the first call only; the language makes concurrent first callers wait for it. A
    // public id of 43 or more makes at throw, and the next call then tries to build the table
    // again.
    static const auto table = [] {
        std::array<unsigned long, public_id_count> ids{};
        for (const auto& feature : features::builtin_features())
            if (feature.public_id)
                ids.at(static_cast<std::size_t>(*feature.public_id)) = feature.entry.type_id;
        return ids;
    }();
    return table;
}

// The cast gives null both for a null pointer and for a frame of some other implementation, so
// both raise the same error. The reference owns nothing: the caller's shared pointer has to
// outlive its use.
frame_data& engine_frame(const std::shared_ptr<interfaces::frame_data>& frame)
{
    auto* data = dynamic_cast<frame_data*>(frame.get());
    if (!data)
        raise<std::invalid_argument>(recognizer_errors::interface_unit, recognizer_errors::bad_frame_line,
                                     recognizer_errors::bad_frame);
    return *data;
}

} // namespace

std::shared_ptr<interfaces::recognizer> interfaces::recognizer::create(recognizer_mode mode)
{
    return std::make_shared<zvl::recognizer>(mode);
}

// Raises for values outside the table and for gaps in it. For example, -1 turns into 4294967295,
// which is not below 43, so one comparison covers both ends and must come before the table is
// indexed.
std::uint64_t interfaces::recognizer::get_feature_id(feature_id id)
{
    // Unsigned, so negative values fall outside the table too.
    const auto index = static_cast<std::uint32_t>(id);
    const auto& table = public_id_table();
    if (index >= table.size() || table[index] == 0)
        raise<std::runtime_error>(recognizer_errors::interface_unit, recognizer_errors::unsupported_id_line,
                                  recognizer_errors::unsupported_id);
    return table[index];
}

recognizer::recognizer(interfaces::recognizer_mode mode) : m_impl(std::make_unique<impl>(mode)) {}

recognizer::~recognizer() = default;

std::shared_ptr<interfaces::feature> recognizer::get_feature(interfaces::feature_id id)
{
    return m_impl->get_feature(id);
}

// All ids are translated before the engine is touched, so one unsupported id raises and leaves the
// active features as they were. Public ids that share a type id merge in the set.
void recognizer::set_features(const std::unordered_set<interfaces::feature_id>& features)
{
    std::set<unsigned long> type_ids;
    for (auto id : features)
        type_ids.insert(get_feature_id(id));
    m_impl->set_features(type_ids);
}

void recognizer::add_feature(const std::shared_ptr<interfaces::feature>& feature,
                             const std::unordered_set<interfaces::feature_id>& dependencies)
{
    m_impl->add_feature(feature, dependencies);
}

void recognizer::remove_feature(const std::shared_ptr<interfaces::feature>& feature)
{
    m_impl->remove_feature(feature);
}

void recognizer::set_max_faces(std::int32_t count) { m_impl->set_max_faces(count); }
void recognizer::set_offline_mode(bool on) { m_impl->set_offline_mode(on); }
void recognizer::set_use_future_filter(bool on) { m_impl->set_use_future_filter(on); }
void recognizer::set_use_future_interpolate(bool on) { m_impl->set_use_future_interpolate(on); }
void recognizer::set_use_landmarks_nn(bool on) { m_impl->set_use_landmarks_nn(on); }

// A frame of the wrong kind raises in engine_frame, before the engine sees the call;
// push_frame_data and pop_frame_data do the same.
bool recognizer::process(const std::shared_ptr<interfaces::frame_data>& frame)
{
    return m_impl->process(engine_frame(frame));
}

void recognizer::push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame)
{
    m_impl->push_frame_data(engine_frame(frame));
}

bool recognizer::pop_frame_data(const std::shared_ptr<interfaces::frame_data>& frame)
{
    return m_impl->pop_frame_data(engine_frame(frame));
}

void recognizer::resume() { m_impl->resume(); }
void recognizer::pause() { m_impl->pause(); }
void recognizer::stop() { m_impl->stop(); }
void recognizer::clear() { m_impl->clear(); }

} // namespace zvl
