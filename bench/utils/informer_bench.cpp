// Cost a host event puts on its caller: the record built (the device
// identified on the way) and sealed, against sealing the same bytes alone.
#include "zvl/utils/informer.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <vector>

namespace {

// Makes a new key pair and returns the public half, which is all that sealing needs. The secret
// half is dropped, so the sealed records cannot be opened again.
std::array<std::uint8_t, 32> service_key()
{
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 32> secret_key{};
    // A negative result means the library could not start; 0 and 1, for a first and a repeated
    // call, are both fine.
    if (sodium_init() < 0)
        std::abort();
    crypto_box_keypair(public_key.data(), secret_key.data());
    return public_key;
}

std::vector<std::uint8_t> host_event()
{
    auto record = zvl::informer::build_event(zvl::informer::record_kind::host_event);
    zvl::informer::write_string(record, "start");
    zvl::informer::write_string(record, "");
    return record;
}

void BM_informer_build_and_seal(benchmark::State& state)
{
    const auto key = service_key();
    // The record is built inside the loop, so its cost is timed together with the sealing; the key
    // is made once outside.
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::informer::seal(host_event(), key));
}
BENCHMARK(BM_informer_build_and_seal)->Unit(benchmark::kMicrosecond);

void BM_reference_crypto_box_seal(benchmark::State& state)
{
    const auto key = service_key();
    const auto record = host_event();
    // Sealing adds crypto_box_SEALBYTES to the message. The message below leaves out the first 6
    // bytes of the record, so 6 bytes at the end stay unused.
    std::vector<std::uint8_t> sealed(record.size() + crypto_box_SEALBYTES);
    for (auto _ : state) {
        crypto_box_seal(sealed.data(), record.data() + 6, record.size() - 6, key.data());
        benchmark::DoNotOptimize(sealed.data());
    }
}
BENCHMARK(BM_reference_crypto_box_seal)->Unit(benchmark::kMicrosecond);

} // namespace
