// Resource lookup, shader-cache hits and encrypted-model reading.
#include "zvl/utils/internal/resources/decryption_key.hpp"
#include "zvl/utils/internal/resources/encrypted_resource.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/internal/zlib/zlib_decompressor.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <sodium.h>
#include <unistd.h>

namespace {

using zvl::Url;

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// The folders are made first because an output stream does not create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read on return.
void write_file(const fs::path& path, const bytes& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// One instance per process, made by the first benchmark that needs it.
template <class T>
T& shared()
{
    // Initialisation of a local static runs once even when several threads arrive together, which
    // the benchmark with 4 threads relies on. The destructor runs at normal program exit and
    // removes the files on disk.
    static T value;
    return value;
}

bytes model_bytes(size_t size)
{
    // Half noise, half runs: compresses roughly like a model's weights.
    bytes data(size);
    // A fixed start value gives the same bytes on each run, so compressed sizes and times stay
    // comparable.
    unsigned state = 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Blocks of 64 bytes alternate between runs and noise. For i = 5000, 5000 / 64 = 78 is
        // even, so the byte is 5000 / 4096 = 1; for i = 100 the block is 1 and the byte is noise.
        // The noise is taken from bit 16 upwards, because the low bits of such a generator repeat
        // after short periods.
        data[i] = (i / 64) % 2 ? static_cast<std::uint8_t>(state >> 16) : static_cast<std::uint8_t>(i / 4096);
    }
    return data;
}

// A resource manager over five folders; the files live in the last one.
struct fixture {
    fixture()
    {
        // The process id keeps two runs at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("zvl_bench_" + std::to_string(::getpid()));
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        // With the root added above, these four make five locations. Only folder 3, the last one
        // added, gets files.
        for (int i = 0; i < 4; ++i) {
            fs::create_directories(root / std::to_string(i));
            manager.add_resource_path("file://" + (root / std::to_string(i)).string());
        }
        // The parentheses matter: this is 1,000 copies of one character, while braces would make a
        // list of two bytes.
        write_file(root / "3/effects/x/config.json", bytes(1000, 'c'));
        write_file(root / "3/shaders/a.frag", bytes(8000, 'f'));
    }
    ~fixture()
    {
        // The overload with an error code reports failures through it instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    zvl::resource_manager manager;
};

void resource_lookup_over_5_locations(benchmark::State& state)
{
    auto& f = shared<fixture>();
    Url resolved;
    for (auto _ : state) {
        f.manager.find_resource("effects/x/config.json", resolved, true);
        benchmark::DoNotOptimize(resolved);
    }
}
BENCHMARK(resource_lookup_over_5_locations);

void shader_cache_hits(benchmark::State& state)
{
    auto& f = shared<fixture>();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.manager.read_resource("shaders/a.frag"));
}
BENCHMARK(shader_cache_hits)->Threads(1)->Threads(4)->UseRealTime();

// Prepares the input of the three benchmarks below: model bytes are compressed, then encrypted as
// a header followed by chunks of up to 4096 bytes. Each stage is kept, so decryption and inflation
// can also be timed alone.
struct bbin_data {
    bbin_data()
    {
        if (sodium_init() < 0)
            std::abort();
        crypto_secretstream_xchacha20poly1305_keygen(key.data());
        // Hands the random key to the resource code, so that the encrypted file written below can
        // be read back through it.
        zvl::set_resources_decryption_key(key);
        model = model_bytes(8 << 20);
        // compressBound gives the largest possible result. compress2 then replaces size with the
        // real length, and the second resize cuts the buffer to it.
        uLongf size = compressBound(static_cast<uLong>(model.size()));
        compressed.resize(size);
        compress2(compressed.data(), &size, model.data(), static_cast<uLong>(model.size()), Z_DEFAULT_COMPRESSION);
        compressed.resize(size);

        crypto_secretstream_xchacha20poly1305_state st;
        file.resize(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
        crypto_secretstream_xchacha20poly1305_init_push(&st, file.data(), key.data());
        for (size_t offset = 0;;) {
            size_t n = std::min<size_t>(4096, compressed.size() - offset);
            // A chunk is last only when fewer than 4096 bytes remain. 10,000 bytes give chunks of
            // 4096, 4096 and 1808; 8,192 bytes give two full ones and an empty one that carries
            // the final tag. So the stream ends with a chunk shorter than 4096.
            bool last = compressed.size() - offset < 4096;
            size_t at = file.size();
            // Growing the file may move its memory, so the write position is kept as an offset and
            // turned into a pointer only afterwards.
            file.resize(at + n + crypto_secretstream_xchacha20poly1305_ABYTES);
            crypto_secretstream_xchacha20poly1305_push(&st, file.data() + at, nullptr, compressed.data() + offset, n,
                                                       nullptr, 0,
                                                       last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
            offset += n;
            if (last)
                break;
        }
        path = fs::temp_directory_path() / ("zvl_bench_model_" + std::to_string(::getpid()) + ".tflite.bbin");
        write_file(path, file);
    }
    ~bbin_data()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    zvl::decryption_key key;
    bytes model, compressed, file;
    fs::path path;
};

void bbin_decrypt_and_inflate(benchmark::State& state)
{
    auto& d = shared<bbin_data>();
    // The resource object is made once; the timed part is read_all(), which covers both decryption
    // and inflation.
    zvl::encrypted_resource resource(std::make_shared<zvl::file_resource>(d.path.string()));
    for (auto _ : state)
        benchmark::DoNotOptimize(resource.read_all());
    // All three benchmarks count the size of the uncompressed model, so their rates can be
    // compared although decryption alone handles fewer bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.model.size()));
}
BENCHMARK(bbin_decrypt_and_inflate)->Unit(benchmark::kMillisecond);

void secretstream_pull_alone(benchmark::State& state)
{
    auto& d = shared<bbin_data>();
    bytes plain(4096);
    for (auto _ : state) {
        crypto_secretstream_xchacha20poly1305_state st;
        // The state advances with each chunk, so each pass over the file starts again from the
        // header and pulls the chunks in order.
        crypto_secretstream_xchacha20poly1305_init_pull(&st, d.file.data(), d.key.data());
        // 4113 is a full chunk of 4096 bytes plus the 17 bytes that encryption adds. The step has
        // to match the chunk size used when the file was built.
        for (size_t at = crypto_secretstream_xchacha20poly1305_HEADERBYTES; at < d.file.size(); at += 4113) {
            // The last chunk is shorter, so the length is cut to what is left of the file.
            size_t n = std::min<size_t>(4113, d.file.size() - at);
            unsigned long long out = 0;
            crypto_secretstream_xchacha20poly1305_pull(&st, plain.data(), &out, nullptr, d.file.data() + at, n, nullptr,
                                                       0);
        }
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.model.size()));
}
BENCHMARK(secretstream_pull_alone)->Unit(benchmark::kMillisecond);

void zlib_inflate_alone(benchmark::State& state)
{
    auto& d = shared<bbin_data>();
    // The decompressor and the output vector live outside the loop, so the output memory can be
    // reused from one iteration to the next.
    zvl::zlib_decompressor decompressor;
    bytes out;
    for (auto _ : state) {
        decompressor.decompress(d.compressed.data(), d.compressed.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.model.size()));
}
BENCHMARK(zlib_inflate_alone)->Unit(benchmark::kMillisecond);

} // namespace
