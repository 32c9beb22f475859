// The glTF reader's implementation, with Draco mesh decompression. Its
// images are decoded by parse.cpp's loader (the library's one image
// decoder): the reader is built without stb (see CMakeLists.txt).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_ENABLE_DRACO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
