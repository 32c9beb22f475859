#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace zvl {

class compressor_base {
public:
    virtual ~compressor_base() = default;

    // Inflates into a caller's buffer of *output_size bytes and stores the
    // number of bytes produced there. False, touching nothing, when any
    // pointer or size is null or zero; otherwise true only when the end of
    // the stream was reached.
    virtual bool decompress_into(const std::uint8_t* input, size_t input_size, std::uint8_t* output,
                                 size_t* output_size) = 0;
    // Inflates into a growing vector (passed empty); true when the whole
    // stream was inflated. Input that stops before the stream's end gives
    // false with the bytes inflated so far.
    virtual bool decompress(const std::uint8_t* input, size_t input_size, std::vector<std::uint8_t>& output) = 0;
};

// Holds one zlib inflate stream, reset before every use so one object can
// serve several inputs in turn.
class zlib_base {
protected:
    // Raises std::runtime_error "ERROR: could not initialize zlib stream."
    // when zlib refuses.
    zlib_base();
    ~zlib_base();

    zlib_base(const zlib_base&) = delete;
    zlib_base& operator=(const zlib_base&) = delete;

    z_stream m_stream{};
};

class zlib_decompressor final : public compressor_base, private zlib_base {
public:
    // The first output window; each further pass doubles the output.
    static constexpr size_t initial_window = 16384;

    bool decompress_into(const std::uint8_t* input, size_t input_size, std::uint8_t* output,
                         size_t* output_size) override;
    bool decompress(const std::uint8_t* input, size_t input_size, std::vector<std::uint8_t>& output) override;

    // Inflate calls made by the last decompress (for measurements and tests).
    int last_pass_count() const { return m_passes; }

private:
    int m_passes = 0;
};

} // namespace zvl
