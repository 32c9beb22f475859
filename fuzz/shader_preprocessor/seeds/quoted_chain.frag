l1
l2
#include "inc/common.glsl"
l4
