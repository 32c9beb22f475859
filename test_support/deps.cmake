# Headless OpenGL context of the GL tests: EGL from Mesa.
find_library(ZVL_EGL_LIBRARY EGL REQUIRED)
target_link_libraries(zvl_test_support PUBLIC ${ZVL_EGL_LIBRARY})
