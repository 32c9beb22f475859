/*
 * Hands out the tracked faces as shared pointers into the faces vector itself, tied to whatever
 * keeps this result alive, and takes new faces in by value. The owner is the result's own shared
 * pointer or the one recorded through attach_owner, so that call has to come before get_faces for
 * an embedded result. Handed-out pointers protect the owner, not the vector's storage: replace the
 * list before sharing faces, not after.
 */
#include "zvl/types/zor_recognition_result.hpp"

#include <stdexcept>

namespace zvl {

zor_recognition_result::zor_recognition_result() : faces(1) {}

// The owner is not copied: it keeps the source object alive, not this one.
zor_recognition_result::zor_recognition_result(const zor_recognition_result& other)
    : transformable_event<zor_recognition_result>(other), interfaces::zor_recognition_result(), faces(other.faces)
{}

// m_owner stays as it is, because it belongs to this object's place in memory and not to its
// contents.
zor_recognition_result& zor_recognition_result::operator=(const zor_recognition_result& other)
{
    transformable_event<zor_recognition_result>::operator=(other);
    faces = other.faces;
    return *this;
}

void zor_recognition_result::attach_owner(const std::shared_ptr<const void>& owner) const
{
    std::lock_guard lock(m_owner_mutex);
    m_owner = owner;
}

std::shared_ptr<const void> zor_recognition_result::owner() const
{
    // Empty unless a shared pointer holds this object directly; only then is the recorded owner
    // consulted. That one is held weakly, so an owner containing this result does not keep itself
    // alive.
    if (auto self = weak_from_this().lock())
        return self;
    std::lock_guard lock(m_owner_mutex);
    return m_owner.lock();
}

std::vector<std::shared_ptr<interfaces::face_data>> zor_recognition_result::get_faces() const
{
    std::vector<std::shared_ptr<interfaces::face_data>> out;
    out.reserve(faces.size());
    std::shared_ptr<const void> keeper = owner();
    for (const auto& face : faces) {
        auto* f = const_cast<zvl::face_data*>(&face);
        // Without a known owner a face is handed out as a copy of its own,
        // never as a pointer that could dangle.
        out.push_back(keeper ? std::shared_ptr<interfaces::face_data>(keeper, f)
                             : std::make_shared<zvl::face_data>(face));
    }
    return out;
}

void zor_recognition_result::set_faces(const std::vector<std::shared_ptr<interfaces::face_data>>& given)
{
    // Copy first: the given faces may point into this very list.
    std::vector<zvl::face_data> copies;
    copies.reserve(given.size());
    for (const auto& face : given) {
        // Null for an empty pointer as well as for another implementation. Either one throws
        // before faces is touched, so the old list survives.
        const auto* f = dynamic_cast<const zvl::face_data*>(face.get());
        if (f == nullptr)
            throw std::invalid_argument("zor_recognition_result::set_faces needs faces made by face_data::create");
        copies.push_back(*f);
    }
    faces = std::move(copies);
}

interfaces::transformable_event zor_recognition_result::get_transform() const
{
    return {basis_transform.get_data(), full_roi};
}

void zor_recognition_result::set_transform(const interfaces::transformable_event& transform)
{
    // Checked before either field is assigned, so a short vector changes nothing; values past the
    // ninth are ignored.
    if (transform.basis_transform.size() < 9)
        throw std::invalid_argument("zor_recognition_result::set_transform needs nine values");
    basis_transform = transformation(transform.basis_transform.data());
    full_roi = transform.full_roi;
}

std::shared_ptr<interfaces::zor_recognition_result> interfaces::zor_recognition_result::create()
{
    return std::make_shared<zvl::zor_recognition_result>();
}

} // namespace zvl
