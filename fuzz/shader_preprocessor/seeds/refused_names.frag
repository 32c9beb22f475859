#include "../../outside.glsl"
#include "/etc/hostname"
#include "file:///etc/hostname"
#include "$resources$/zvl_shaders/zvl/lib/inner.glsl"
