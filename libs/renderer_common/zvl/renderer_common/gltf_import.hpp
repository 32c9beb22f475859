#pragma once

#include "zvl/renderer_common/gltf_records.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvl::gltf {

// Reads a file that a model names by a relative URI (URL-decoded). Returns
// nothing when the file cannot or may not be read; effect content must be
// confined to the effect's folders by whoever supplies the reader.
using uri_reader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& uri)>;

// How the bytes of a model are read: JSON text, a GLB container, or told
// apart by the GLB magic.
enum class container { json, glb, detect };

// The model reader refused the file; reader_text() is its own message.
class parse_error : public std::runtime_error {
public:
    explicit parse_error(const std::string& reader_text);
    const std::string& reader_text() const noexcept { return m_reader_text; }

private:
    std::string m_reader_text;
};

// The working memory of the imports' de-duplication passes (the hash tables
// of tangent generation and vertex splitting), for a caller that imports
// several models in a row: each model reuses the tables of the ones before
// and only a model larger than any before grows them, instead of every
// model allocating and first touching tables of its own. The tables' slots
// come zeroed from the allocator and are emptied by a generation count, so
// no pass clears them. One import at a time; dropped with the object.
class import_workspace {
public:
    import_workspace();
    ~import_workspace();
    import_workspace(const import_workspace&) = delete;
    import_workspace& operator=(const import_workspace&) = delete;

    // Table slots written to empty the tables, over the object's life: 0
    // unless the generation count wraps round.
    std::size_t cleared_slots() const noexcept;
    // Table slots held: sized to the largest model so far (the next power
    // of two of twice its largest primitive's vertex count).
    std::size_t held_slots() const noexcept;

private:
    friend class model_import;
    struct state;
    std::unique_ptr<state> m;
};

// One model on its way into a scene: the parsed file and the import's
// intermediate records, which die with the object. The steps run once each,
// in the order of their declaration; every failure throws.
class model_import {
public:
    // Parses the file; throws parse_error.
    model_import(std::span<const std::uint8_t> bytes, container kind, const uri_reader& read_uri);
    ~model_import();
    model_import(const model_import&) = delete;
    model_import& operator=(const model_import&) = delete;

    bool has_scene() const;
    // The fewest bytes the model's geometry can take once packed, read from
    // its accessors before anything is decoded (vertices at
    // sizeof(packed_vertex)): a caller with a bound on geometry can refuse
    // the model before the work.
    std::uint64_t least_geometry_bytes() const;

    // The node tree of the first scene, skins, joint list, decoded meshes,
    // the axis and unit correction of the root, animations and material
    // records. A model of more than 256 joints fails, naming `file_path`.
    void decode(const std::string& file_path);
    // The same, in the caller's working memory.
    void decode(const std::string& file_path, import_workspace& work);

    // The material records, in model order; the caller completes their
    // slots.
    std::vector<material_record>& materials();
    // Every primitive whose material names no record gets a record of its
    // own ("default_" + its position, kept unique among the record names).
    void add_default_records();

    packed_mesh pack() const;
    // Moves the animated nodes; call once.
    std::list<baked_animation> bake(bool use_physics);
    physics_bones physics() const;

private:
    struct state;
    std::unique_ptr<state> m;
};

} // namespace zvl::gltf
