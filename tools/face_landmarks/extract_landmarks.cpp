// Finds the face in a photograph and prints its 68 landmarks as measured by
// an independent detector (dlib's HOG face detector and 68-point shape
// predictor): the first line is the image width and height, then one
// "x y" line per landmark.

#include <dlib/image_io.h>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <shape_predictor_68_face_landmarks.dat>\n", argv[0]);
        return 2;
    }
    dlib::array2d<dlib::rgb_pixel> image;
    dlib::load_image(image, argv[1]);
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const std::vector<dlib::rectangle> faces = detector(image);
    if (faces.size() != 1) {
        std::fprintf(stderr, "expected one face, found %zu\n", faces.size());
        return 1;
    }
    dlib::shape_predictor predictor;
    dlib::deserialize(argv[2]) >> predictor;
    const dlib::full_object_detection shape = predictor(image, faces[0]);
    std::printf("%ld %ld\n", image.nc(), image.nr());
    for (unsigned long i = 0; i < shape.num_parts(); ++i)
        std::printf("%ld %ld\n", shape.part(i).x(), shape.part(i).y());
    return 0;
}
