#pragma once

namespace zvl {

// Marks the scene objects an effect configuration describes.
class serializable_resource {
public:
    virtual ~serializable_resource() = default;
};

} // namespace zvl
