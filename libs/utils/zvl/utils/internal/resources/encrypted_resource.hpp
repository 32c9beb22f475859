#pragma once

#include "zvl/utils/internal/resources/resource_io.hpp"

namespace zvl {

// A ".bbin" file standing in for a missing ".tflite" model: a libsodium
// secret stream (24-byte header, then chunks of at most 4096 plaintext
// bytes plus 17 bytes of authentication, the last one tagged FINAL) whose
// plaintext is one zlib stream of the model. Only read whole.
class encrypted_resource final : public resource {
public:
    static constexpr size_t header_size = 24;
    static constexpr size_t plain_chunk_size = 4096;
    static constexpr size_t cipher_chunk_size = plain_chunk_size + 17;

    // Raises std::logic_error when `wrapped` is itself encrypted. An empty
    // pointer is accepted and fails when used.
    explicit encrypted_resource(std::shared_ptr<resource> wrapped);

    std::istream& open_for_read() override;
    std::ostream& open_for_write() override;
    std::string path() const override;
    bool is_open() const override;
    void close() override;
    // Decrypts and inflates the whole file. Raises std::runtime_error
    // "Zuvelo error 12" for a chunk that fails authentication (wrong key,
    // damaged or truncated data) or a stream that ends without its FINAL
    // chunk, "Zuvelo error 13" for a FINAL chunk before the end of the file,
    // and an inflate error when the zlib stream is damaged or incomplete.
    std::vector<std::uint8_t> read_all() override;
    void write_all(const std::vector<std::uint8_t>& data) override;

private:
    std::vector<std::uint8_t> decrypt();

    std::shared_ptr<resource> m_wrapped;
};

} // namespace zvl
