#pragma once

#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <tiny_gltf.h>

#include <cstddef>
#include <vector>

namespace zvl::gltf {

// A primitive of the parsed model whose geometry is a Draco stream. The
// parse sees it without its index accessor, which has no data before
// decompression; `indices` is what the file names (-1 for none).
struct compressed_primitive {
    std::size_t mesh = 0;
    std::size_t primitive = 0;
    int indices = -1;
};

// Decompresses the Draco streams the primitives name into new buffers and
// points their accessors there, giving each primitive its index accessor
// back. A stream (its buffer, offset and length) is decoded at most once
// however many primitives and buffer views name it, and the primitives that
// share it share its decoded buffers. The vertices and faces a stream
// declares are checked against what a model may hold before Draco sizes
// anything from them, and what the streams decode to is charged to the same
// model-wide budget. A stream Draco cannot decode leaves its primitives as
// they are. Throws parse_error for extensions that name what is not there,
// and for streams beyond the budget. Each stream begun (past the check of
// its declared counts) is counted in `tally`.
void decompress_draco(tinygltf::Model& model, const std::vector<compressed_primitive>& primitives, import_tally& tally);

} // namespace zvl::gltf
