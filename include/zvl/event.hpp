#pragma once

#include <zvl/identified_class.hpp>
#include <zvl/pool_allocator.hpp>
#include <zvl/transformation.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zvl {

using event_type_id = unsigned long;

class base_event_iface;

// The deleter of every owned event: destroys the object and returns its
// storage to wherever it came from (a pool slot or the heap).
using event_deleter = std::function<void(const base_event_iface*)>;
using event_ptr = std::unique_ptr<base_event_iface, event_deleter>;

// Root of every event; the type id says which event type an object is.
class base_event_iface {
public:
    virtual ~base_event_iface() = default;
    virtual event_type_id get_type_id() const = 0;
    // An independent copy in storage of the event type's own pool, so a
    // copied frame returns its slots as the original does.
    virtual event_ptr clone() const = 0;
};

// The pool of event type T with its own capacity.
template <class T>
using event_pool = static_pool_allocator_fallback<T, T::pool_capacity>;

// Takes storage from the allocator, builds T in it and returns it with a
// deleter that destroys it and gives the storage back. A throwing
// constructor returns the storage before the exception leaves.
template <class T, class Alloc = event_pool<T>, class Deleter = event_deleter, class... Args>
std::unique_ptr<T, Deleter> allocate_unique(Alloc alloc, Args&&... args)
{
    T* p = alloc.allocate(1);
    try {
        ::new (static_cast<void*>(p)) T(std::forward<Args>(args)...);
    } catch (...) {
        alloc.deallocate(p, 1);
        throw;
    }
    return std::unique_ptr<T, Deleter>(p, Deleter([alloc](const base_event_iface* e) mutable {
                                           T* obj = const_cast<T*>(static_cast<const T*>(e));
                                           obj->~T();
                                           alloc.deallocate(obj, 1);
                                       }));
}

// T is the event type itself; pool_size is the capacity of T's pool.
template <class T, std::size_t pool_size>
class base_event : public base_event_iface, public identified_class<event_type_id, T> {
public:
    static constexpr std::size_t pool_capacity = pool_size;

    event_type_id get_type_id() const override { return identified_class<event_type_id, T>::static_type_id(); }

    event_ptr clone() const override
    {
        if constexpr (std::is_copy_constructible_v<T>) {
            return allocate_unique<T>(event_pool<T>{}, static_cast<const T&>(*this));
        } else {
            throw std::logic_error("event: this event type cannot be copied");
        }
    }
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
