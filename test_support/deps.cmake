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
