#pragma once

#include <zvl/types/identified_class.hpp>
#include <zvl/types/transformation.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace zvl {

using event_type_id = unsigned long;

// Root of every event; the type id says which event type an object is.
class base_event_iface {
public:
    virtual ~base_event_iface() = default;
    virtual event_type_id get_type_id() const = 0;
};

// The deleter of every owned event: destroys the object and returns its
// storage to wherever it came from (a pool slot or the heap).
using event_deleter = std::function<void(const base_event_iface*)>;
using event_ptr = std::unique_ptr<base_event_iface, event_deleter>;

// T is the event type itself; pool_size is the capacity of T's pool.
template <class T, std::size_t pool_size>
class base_event : public base_event_iface, public identified_class<event_type_id, T> {
public:
    static constexpr std::size_t pool_capacity = pool_size;

    event_type_id get_type_id() const override { return identified_class<event_type_id, T>::static_type_id(); }
};

// One value; the numeric id only tells apart event types of the same value
// type.
template <class V, int ID>
class simple_event : public base_event<simple_event<V, ID>, 6> {
public:
    using value_type = V;

    simple_event() = default;
    simple_event(V v) : value(std::move(v)) {}

    V value{};
};

// No payload: the event's presence in a frame is the information.
template <int ID>
class empty_event : public base_event<empty_event<ID>, 6> {};

// A mask with its size and the transformation that maps mask coordinates
// into the frame's basis. M is a byte vector (width x height bytes, row by
// row) or a GPU texture name.
template <class M>
struct transformed_mask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t aux_value = 0;
    bool aux_flag = false;
    M mask{};
    zvl::transformation transformation;
};

template <class M, int ID>
class transformed_mask_event : public base_event<transformed_mask_event<M, ID>, 6>, public transformed_mask<M> {
public:
    transformed_mask_event() = default;
    explicit transformed_mask_event(transformed_mask<M> m) : transformed_mask<M>(std::move(m)) {}
};

// An event in its own coordinates: basis_transform maps them into the camera
// image's basis; full_roi is the basis rectangle.
template <class T>
class transformable_event : public base_event<T, 6> {
public:
    transformation basis_transform;
    transformation camera_transform;
    pixel_rect full_roi;
};

} // namespace zvl
