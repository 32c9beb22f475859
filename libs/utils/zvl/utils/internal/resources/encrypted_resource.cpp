/*
 * Turns an encrypted file into model bytes in two passes: decrypt() pulls the secret stream chunk
 * by chunk into one buffer, then read_all() inflates that buffer. Nothing is returned until the
 * last chunk has shown the FINAL tag and the inflate has succeeded. Streamed reads and writes of
 * either kind raise std::logic_error, which leaves read_all() as the way to the content. The
 * wrapped resource is opened and closed within decrypt(), while the path and open state are simply
 * its own.
 */
#include "zvl/utils/internal/resources/encrypted_resource.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/internal/utils_errors.hpp"
#include "zvl/utils/internal/resources/decryption_key.hpp"
#include "zvl/utils/internal/zlib/zlib_decompressor.hpp"

#include <istream>

#include <sodium.h>

namespace zvl {
namespace {

// The class header writes 24 and 17 as bare numbers; a libsodium with other sizes stops the build
// here instead of misreading the files.
static_assert(encrypted_resource::header_size == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(encrypted_resource::cipher_chunk_size - encrypted_resource::plain_chunk_size ==
              crypto_secretstream_xchacha20poly1305_ABYTES);

// Closes the wrapped file however decryption ends.
struct close_on_exit {
    resource& wrapped;
    ~close_on_exit()
    {
        // Destructors are noexcept, so an exception leaving this one would end the process, even
        // while a decryption error is already on its way to the caller.
        try {
            wrapped.close();
        } catch (...) {
        }
    }
};

// Wipes the pull state and the key copy, which both derive from the key.
struct wipe_on_exit {
    void* data;
    size_t size;
    ~wipe_on_exit() { sodium_memzero(data, size); }
};

} // namespace

encrypted_resource::encrypted_resource(std::shared_ptr<resource> wrapped) : m_wrapped(std::move(wrapped))
{
    // The cast of an empty pointer gives null, so an empty `wrapped` passes here and is caught in
    // decrypt().
    if (dynamic_cast<encrypted_resource*>(m_wrapped.get()) != nullptr)
        raise<std::logic_error>(utils_errors::encrypted_resource_unit, utils_errors::wraps_itself_line,
                                utils_errors::wraps_itself);
}

std::istream& encrypted_resource::open_for_read()
{
    raise<std::logic_error>(utils_errors::encrypted_resource_unit, utils_errors::streamed_read_line,
                            utils_errors::streamed_read);
}

std::ostream& encrypted_resource::open_for_write()
{
    raise<std::logic_error>(utils_errors::encrypted_resource_unit, utils_errors::encrypted_write_line,
                            utils_errors::encrypted_write);
}

std::string encrypted_resource::path() const { return m_wrapped->path(); }

bool encrypted_resource::is_open() const { return m_wrapped->is_open(); }

void encrypted_resource::close() { m_wrapped->close(); }

// Ends in the std::logic_error of open_for_write() without looking at the data.
void encrypted_resource::write_all(const std::vector<std::uint8_t>&) { open_for_write(); }

std::vector<std::uint8_t> encrypted_resource::decrypt()
{
    if (!m_wrapped)
        raise<std::logic_error>(utils_errors::encrypted_resource_unit, utils_errors::nothing_wrapped_line,
                                utils_errors::nothing_wrapped);
    std::optional<decryption_key> key = resources_decryption_key();
    if (!key)
        raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::no_key_line,
                                  utils_errors::no_key + m_wrapped->path());
    // The guard holds a raw pointer, so it must be declared after the key: locals die in reverse
    // order, and the wipe then runs while the key still exists, on return and on throw alike.
    wipe_on_exit wipe_key{key->data(), key->size()};
    // A repeated call returns 1, which is no failure; only a negative result is.
    if (sodium_init() < 0)
        raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::no_sodium_line,
                                  utils_errors::no_sodium);

    std::istream& in = m_wrapped->open_for_read();
    // Created only after open_for_read() has succeeded, so a refusal because the resource is
    // already open does not close the stream someone else is using.
    close_on_exit closer{*m_wrapped};
    if (!in.good())
        raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::encrypted_open_line,
                                  utils_errors::encrypted_open + m_wrapped->path());

    unsigned char header[header_size];
    in.read(reinterpret_cast<char*>(header), header_size);
    crypto_secretstream_xchacha20poly1305_state state;
    // Set up before init_pull fills the state, so that the failing paths below wipe it too.
    wipe_on_exit wipe_state{&state, sizeof state};
    if (in.gcount() != static_cast<std::streamsize>(header_size) ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key->data()) != 0)
        raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::bad_header_line,
                                  utils_errors::not_authentic);

    // The plaintext is the file less its header and authentication bytes:
    // reserving it spares the copies of a growing buffer.
    std::vector<std::uint8_t> plain;
    in.seekg(0, std::ios::end);
    std::streamoff file_size = in.tellg();
    in.seekg(static_cast<std::streamoff>(header_size), std::ios::beg);
    // An upper bound, since the 17 bytes per chunk are not subtracted: 5000 plaintext bytes make a
    // file of 24 + 4113 + 921 = 5058 bytes, and 5034 are reserved.
    if (file_size > static_cast<std::streamoff>(header_size))
        plain.reserve(static_cast<size_t>(file_size) - header_size);
    unsigned char cipher[cipher_chunk_size];
    unsigned char chunk[plain_chunk_size];
    for (;;) {
        in.read(reinterpret_cast<char*>(cipher), cipher_chunk_size);
        auto got = static_cast<unsigned long long>(in.gcount());
        // Only a short read shows the end: a file whose last chunk is full
        // is not at its end yet.
        bool at_end = in.eof();
        unsigned long long plain_size = 0;
        unsigned char tag = 0;
        // Authentication comes before the append below, so no unproven byte reaches `plain`. An
        // empty read fails here as well, because a chunk has at least its 17 authentication bytes:
        // a file cut right after a full chunk ends this way.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, chunk, &plain_size, &tag, cipher, got, nullptr, 0) != 0)
            raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::bad_chunk_line,
                                      utils_errors::not_authentic);
        bool final_chunk = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        // A full chunk never counts as the end, so it may not carry FINAL. Plaintext of exactly
        // 4096 bytes therefore needs two chunks: a full one without the tag, then an empty FINAL
        // one of 17 bytes.
        if (final_chunk && !at_end)
            raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::early_final_line,
                                      utils_errors::early_final);
        plain.insert(plain.end(), chunk, chunk + plain_size);
        if (at_end) {
            // A stream cut after a whole chunk authenticates every chunk it
            // still has; only the missing FINAL tag shows the loss.
            if (!final_chunk)
                raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::cut_stream_line,
                                          utils_errors::not_authentic);
            break;
        }
    }
    sodium_memzero(chunk, sizeof chunk);
    return plain;
}

std::vector<std::uint8_t> encrypted_resource::read_all()
{
    std::vector<std::uint8_t> compressed = decrypt();
    std::vector<std::uint8_t> model;
    zlib_decompressor decompressor;
    // The FINAL tag proves the encrypted stream whole, not the zlib stream inside it. Raising here
    // keeps a partly filled `model` from being returned.
    if (!decompressor.decompress(compressed.data(), compressed.size(), model))
        raise<std::runtime_error>(utils_errors::encrypted_resource_unit, utils_errors::incomplete_inflate_line,
                                  utils_errors::incomplete_inflate + m_wrapped->path());
    return model;
}

} // namespace zvl
