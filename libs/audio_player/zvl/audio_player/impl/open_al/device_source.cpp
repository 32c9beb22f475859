/*
 * Holds the process's one device source, built as the default on first use; get_device_source()
 * returns a reference to it, so a later set_device_source() shows through.
 */
#include "zvl/audio_player/impl/open_al/device_source.hpp"

namespace zvl::open_al {

namespace {

device_source default_source()
{
    return device_source{[] { return alcOpenDevice(nullptr); }, {}};
}

device_source& current()
{
    static device_source source = default_source();
    return source;
}

} // namespace

void set_device_source(device_source source) { current() = source.open_device ? std::move(source) : default_source(); }

const device_source& get_device_source() { return current(); }

} // namespace zvl::open_al
