// The example hosts run as a user runs them: a separate process, judged by
// its exit status, what it prints and the pictures it writes.
#pragma once

#include <stb_image.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace zvl::test {

struct run_result {
    int status = -1;
    std::string output;
};

// Runs the host with the arguments (each quoted), standard error merged.
inline run_result run_process(const std::string& host, const std::vector<std::string>& arguments)
{
    std::string command = "'" + host + "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " 2>&1";
    run_result result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return result;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr)
        result.output += chunk.data();
    const int raw = pclose(pipe.release());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

struct picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    const unsigned char* at(int x, int y) const { return rgba.data() + (std::size_t(y) * width + x) * 4; }
};

// Empty when the file is missing or not a picture.
inline picture read_png(const std::filesystem::path& path)
{
    picture p;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 4);
    if (data != nullptr) {
        p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
        stbi_image_free(data);
    }
    return p;
}

} // namespace zvl::test
