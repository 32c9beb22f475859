/*
 * Turns the bytes of a skinned mesh file into a skinned_mesh_data in one forward pass of a
 * bounds-checked cursor. read_skinned_mesh takes the six counts, adds up the least bytes the
 * declared sections need, and only then sizes the vectors and fills them. Each read moves the
 * cursor, so the order of the reads is the file format and cannot be changed on its own. Cross
 * references between sections are checked last, when everything they point to is loaded. Malformed
 * input ends in cursor::fail, whose exception carries the file name.
 */
#include "zvl/scene/internal/io/skinned_mesh_file.hpp"

#include <cstring>
#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* k_bad_file = "Bad skinned mesh file: ";

// Above this many vertices the indices are 32-bit.
constexpr std::uint64_t k_max_16bit_vertices = 65536;
constexpr std::uint64_t k_sub_geometry_bytes = 12;
constexpr std::uint64_t k_bone_matrix_bytes = 64;
// The least a name (its length) and a track (name length, two times and a
// frame count) can take.
constexpr std::uint64_t k_min_string_bytes = 4;
constexpr std::uint64_t k_min_track_bytes = 4 + 8 + 8 + 4;

// A read position over bytes it does not own. It keeps a pointer to the bytes and a reference to
// the name, so both must outlive it. m_position and m_remaining move together, and m_remaining is
// the sole bound.
class cursor {
public:
    cursor(const std::uint8_t* bytes, std::uint64_t size, const std::string& name)
        : m_position(bytes), m_remaining(size), m_name(name)
    {}

    [[noreturn]] void fail() const { throw std::runtime_error(k_bad_file + m_name); }

    std::uint64_t remaining() const noexcept { return m_remaining; }

    // count * size, failing when it overflows or exceeds what is left.
    std::uint64_t fitting(std::uint64_t count, std::uint64_t size) const
    {
        std::uint64_t total = 0;
        // The builtin reports wrap-around, so a huge count cannot multiply to a small total and
        // pass the comparison.
        if (__builtin_mul_overflow(count, size, &total) || total > m_remaining)
            fail();
        return total;
    }

    void read(void* target, std::uint64_t n)
    {
        if (n > m_remaining)
            fail();
        // An empty vector's data() may be null, and memcpy must not be given null even for zero
        // bytes.
        if (n != 0)
            std::memcpy(target, m_position, n);
        m_position += n;
        m_remaining -= n;
    }

    template <class T>
    T value()
    {
        std::uint8_t raw[sizeof(T)];
        read(raw, sizeof raw);
        T result = 0;
        // Put together lowest byte first, so the result does not depend on the host's byte order:
        // the bytes 01 02 00 00 give 513.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result |= static_cast<T>(raw[i]) << (8 * i);
        return result;
    }

    std::string string()
    {
        const std::uint32_t length = value<std::uint32_t>();
        // The length is weighed before the string is built, so a length of four billion in a short
        // file fails instead of allocating.
        std::string text(fitting(length, 1), '\0');
        read(text.data(), length);
        return text;
    }

    // Copies records straight into T, so T's layout and size must match the file's. Unlike
    // value(), this takes the bytes in the host's order.
    template <class T>
    void list(std::vector<T>& target, std::uint64_t count)
    {
        const std::uint64_t bytes = fitting(count, sizeof(T));
        target.resize(count);
        read(target.data(), bytes);
    }

private:
    const std::uint8_t* m_position;
    std::uint64_t m_remaining;
    const std::string& m_name;
};

// Checked a + b.
std::uint64_t sum(const cursor& in, std::uint64_t a, std::uint64_t b)
{
    std::uint64_t total = 0;
    if (__builtin_add_overflow(a, b, &total))
        in.fail();
    return total;
}

template <class Index>
bool indices_fit(const std::vector<Index>& indices, std::uint64_t vertices)
{
    for (const Index i : indices)
        if (i >= vertices)
            return false;
    return true;
}

void check_consistency(const cursor& in, const skinned_mesh_data& data)
{
    const std::uint64_t vertices = data.vertices.size();
    // Only one of the two index vectors is filled for a file; the empty one passes at once.
    if (!indices_fit(data.indices16, vertices) || !indices_fit(data.indices32, vertices))
        in.fail();
    const std::uint64_t indices = data.indices16.size() + data.indices32.size();
    // The sum is taken in 64 bits so that it cannot wrap: a first of 4294967295 with a count of 2
    // stays past the end instead of becoming 1.
    for (const skinned_sub_geometry& sub : data.sub_geometries)
        if (std::uint64_t{sub.first} + sub.count > indices)
            in.fail();
    // Parents precede their children; a root names itself.
    for (std::size_t bone = 0; bone < data.bone_parents.size(); ++bone)
        if (data.bone_parents[bone] > bone)
            in.fail();
}

} // namespace

skinned_mesh_data read_skinned_mesh(const std::uint8_t* bytes, std::uint64_t size, const std::string& file_name)
{
    cursor in(bytes, size, file_name);
    const std::uint64_t vertex_count = in.value<std::uint32_t>();
    const std::uint64_t index_count = in.value<std::uint32_t>();
    const std::uint64_t sub_geometry_count = in.value<std::uint32_t>();
    const std::uint32_t bone_count = in.value<std::uint32_t>();
    const std::uint64_t name_count = in.value<std::uint32_t>();
    const std::uint64_t track_count = in.value<std::uint32_t>();

    // 65536 vertices have 65535 as their highest index, which still fits 16 bits; one vertex more
    // makes the file's indices 32-bit.
    const bool wide = vertex_count > k_max_16bit_vertices;
    // Each section is weighed alone and then in the sum, because sections may fit singly but not
    // together: with 100 bytes left, two of 60 each pass but their sum of 120 fails.
    std::uint64_t least = in.fitting(vertex_count, sizeof(skinned_vertex));
    least = sum(in, least, in.fitting(index_count, wide ? 4 : 2));
    least = sum(in, least, in.fitting(sub_geometry_count, k_sub_geometry_bytes));
    least = sum(in, least, in.fitting(name_count, k_min_string_bytes));
    least = sum(in, least, in.fitting(track_count, k_min_track_bytes));
    if (least > in.remaining())
        in.fail();

    skinned_mesh_data data;
    data.bone_count = bone_count;
    in.list(data.vertices, vertex_count);
    if (wide)
        in.list(data.indices32, index_count);
    else
        in.list(data.indices16, index_count);
    // Sized without a check of its own, since the header pass has already found 12 bytes in the
    // file for each entry.
    data.sub_geometries.resize(sub_geometry_count);
    for (skinned_sub_geometry& sub : data.sub_geometries) {
        sub.first = in.value<std::uint32_t>();
        sub.count = in.value<std::uint32_t>();
        sub.reserved = in.value<std::uint32_t>();
    }
    data.sub_geometry_names.reserve(name_count);
    for (std::uint64_t i = 0; i < name_count; ++i)
        data.sub_geometry_names.push_back(in.string());

    data.animations.resize(track_count);
    for (skinned_mesh_animation& track : data.animations) {
        track.name = in.string();
        track.end_time = in.value<std::uint64_t>();
        track.frame_duration = in.value<std::uint64_t>();
        track.frame_count = in.value<std::uint32_t>();
        // A track stores one matrix per bone for each frame, so 10 frames of 30 bones make 300.
        // list() then weighs that number against the bytes left, which the header pass could not
        // do because frame counts stand inside the tracks.
        std::uint64_t matrices = 0;
        if (__builtin_mul_overflow(std::uint64_t{track.frame_count}, std::uint64_t{bone_count}, &matrices))
            in.fail();
        in.list(track.frames, matrices);
    }

    // A file that ends with its tracks is valid: the bone vectors stay empty while bone_count
    // keeps the header's value.
    if (in.remaining() != 0) {
        // Each bone takes at least 69 bytes: 1 for the parent, 64 for the matrix and 4 for the
        // name's length. Ten bones therefore need 690 bytes before any vector is sized.
        const std::uint64_t least_skeleton = in.fitting(bone_count, 1 + k_bone_matrix_bytes + k_min_string_bytes);
        if (least_skeleton > in.remaining())
            in.fail();
        in.list(data.bone_parents, bone_count);
        in.list(data.bone_matrices, bone_count);
        data.bone_names.reserve(bone_count);
        for (std::uint32_t i = 0; i < bone_count; ++i)
            data.bone_names.push_back(in.string());
    }
    check_consistency(in, data);
    return data;
}

} // namespace zvl
