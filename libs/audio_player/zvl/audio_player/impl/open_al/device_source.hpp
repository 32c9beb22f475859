#pragma once

#include <AL/alc.h>

#include <functional>
#include <vector>

namespace zvl::open_al {

// Where the OpenAL audio managers take the process-wide device from. The
// default opens the system's default output and makes contexts with no
// attributes. A host-less caller (a test rendering through a loopback
// device) installs its own source while no OpenAL audio manager exists.
struct device_source {
    std::function<ALCdevice*()> open_device;
    // Zero-terminated context attributes; empty for none.
    std::vector<ALCint> context_attributes;
};

// Installs `source`; a source without open_device restores the default.
void set_device_source(device_source source);

const device_source& get_device_source();

} // namespace zvl::open_al
