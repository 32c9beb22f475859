// stb_image and stb_image_write for the tests alone: they write their image
// fixtures and read back rendered pictures with them, and the image tests
// compare the library's decoder with stb_image, the decoder it replaced.
// The libraries themselves decode no image with stb.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop
