// The glTF reader's implementation. Its images are decoded by parse.cpp's
// loader (the library's one image decoder): the reader is built without stb
// (see CMakeLists.txt). It is built without its Draco decompression, which
// decodes before any count is checked and keeps a copy per buffer view:
// draco.cpp decompresses after the parse.
#define TINYGLTF_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
