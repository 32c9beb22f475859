# Headless OpenGL context of the GL tests: EGL from Mesa.
find_library(ZVL_EGL_LIBRARY EGL REQUIRED)
target_link_libraries(zvl_test_support PUBLIC ${ZVL_EGL_LIBRARY})

# OpenAL Soft for the audio loopback device.
find_package(OpenAL REQUIRED)
target_link_libraries(zvl_test_support PUBLIC OpenAL::OpenAL)

# libvorbisenc for Ogg Vorbis files made at test time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZVL_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(zvl_test_support PUBLIC PkgConfig::ZVL_VORBISENC)

# stb_image and stb_image_write (zvl/test_support/stb_image_impl.cpp) for
# the tests' image fixtures, from Debian's stb headers.
find_path(ZVL_TEST_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
target_include_directories(zvl_test_support PUBLIC ${ZVL_TEST_STB_INCLUDE_DIR})

# libpng and libjpeg write the image files of every shape the decoder takes
# (zvl/test_support/image_files.hpp).
find_package(PNG REQUIRED)
target_link_libraries(zvl_test_support PUBLIC PNG::PNG PkgConfig::ZVL_JPEG)
# zlib for the deflated pixel data of hostile PNG files
# (zvl/test_support/image_files.hpp).
find_package(ZLIB REQUIRED)
target_link_libraries(zvl_test_support PUBLIC ZLIB::ZLIB)

# libsodium seals the encrypted ".bbin" models
# (zvl/test_support/resource_files.hpp).
target_link_libraries(zvl_test_support PUBLIC sodium)
