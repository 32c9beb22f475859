#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class resource;

// A two-dimensional image loaded from a PNG, JPEG or KTX file of the
// effect. Sampling flags (mips, tiling, filtering) apply from the next load
// on. Failures throw std::runtime_error and leave the uploaded content and
// the stored size as they were.
class ZVL_SDK_EXPORT texture {
public:
    virtual ~texture() = default;

    // Loads from a background resource; waits for its loading to finish
    // and rethrows its failure. A resource of the current file name is not
    // loaded again.
    virtual void load_resource(const std::shared_ptr<resource>& resource) = 0;
    // Loads from an open descriptor of a KTX 2.0, PNG or JPEG file; the
    // descriptor stays open and owned by the caller.
    virtual void load_by_fd(int fd) = 0;
    // Loads a file of the effect; an empty name gives one transparent black
    // pixel.
    virtual void load(const std::string& path) = 0;
    virtual std::int32_t get_width() const = 0;
    virtual std::int32_t get_height() const = 0;
    virtual std::int32_t get_layers() const = 0;
    virtual void set_mips(bool mips) = 0;
    virtual bool has_mips() const = 0;
    virtual void set_tiling(bool tiling) = 0;
    virtual bool get_tiling() const = 0;
    virtual void set_filtering(texture_filtering_mode mode) = 0;
    virtual texture_filtering_mode get_filtering_mode() const = 0;
    virtual std::shared_ptr<image> as_image() = 0;
    virtual std::string get_file_name() const = 0;
};

} // namespace zvl::interfaces
