// A minimal host of the library: prints the SDK version line and exits.
#include <zvl/version_info.hpp>

#include <cstdio>

int main()
{
    std::printf("zvl_sdk %s\n", zvl::version_info::sdk_version_text);
    return 0;
}
