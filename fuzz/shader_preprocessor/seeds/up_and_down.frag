#include "inc/common.glsl"
#include "../shared.glsl"
void main() {}
