/*
 * Holds the numbers that weight the landmarks, describe the shape prior and map network points to
 * landmarks. The tables depend on position: an entry's place selects the landmark or latent it
 * belongs to, so reordering one changes its meaning. The nested vector tables are filled during
 * dynamic initialisation, so initialisers of statics in other source files must not read them.
 */
#include "zvl/recognizer/internal/features/zor/face_tables.hpp"

namespace zvl::features {

namespace {

// Inverse variances, so a larger value holds its latent closer to the mean: 6.298 means a standard
// deviation of about 0.40, 0.9146 one of about 1.05.
constexpr std::array<float, 30> precision_diagonal = {1.481f, 1.748f, 1.363f, 1.767f, 0.9146f, 1.359f, 2.469f, 1.657f,
                                                      2.655f, 2.972f, 3.016f, 3.182f, 3.827f,  3.706f, 3.165f, 1.872f,
                                                      3.95f,  5.555f, 2.824f, 2.07f,  6.298f,  3.507f, 5.611f, 2.281f,
                                                      3.802f, 3.817f, 3.479f, 3.334f, 5.35f,   4.38f};

constexpr std::array<std::array<float, 30>, 30> diagonal_matrix()
{
    std::array<std::array<float, 30>, 30> m{};
    for (std::size_t i = 0; i < 30; ++i)
        m[i][i] = precision_diagonal[i];
    return m;
}

} // namespace

// The rows sum to 20.4, 3, 10, 8, 5.5 and 5; changing an entry also changes the total given in the
// header.
const std::array<float, 68> landmark_weights = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 1.7f, 2.0f, 2.0f, 2.0f, 1.7f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f, // 0..14
    0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,                               // 15..24
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,                               // 25..34
    0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f,                   // 35..46
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,                         // 47..57
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};                              // 58..67

const std::array<float, 30> latent_prior_mean = {
    0.810713f,  0.740982f,  1.44398f,  0.39862f,   2.17796f,   -0.701792f, -0.427089f, 1.76057f,
    -1.07927f,  -0.897589f, 0.223625f, -0.103136f, 0.728878f,  0.898179f,  -0.602102f, 0.302698f,
    0.517958f,  0.12955f,   0.263203f, -0.079115f, 0.715018f,  -0.980101f, -0.203888f, 0.383085f,
    -0.339406f, -0.486669f, -1.16431f, 0.565178f,  -0.153557f, -0.141825f};

const std::array<std::array<float, 30>, 30> latent_prior_precision = diagonal_matrix();

// Landmark i takes point 2i, so landmark 8 takes point 16.
const std::array<std::int32_t, 17> nn_contour_points = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32};

// Landmarks 17 and 26 use one point each; the others are midpoints, such as 18 between points 34
// and 41.
const std::vector<std::vector<std::int32_t>> nn_brow_groups = {{33},     {34, 41}, {35, 40}, {36, 39}, {37, 38},
                                                               {42, 50}, {43, 49}, {44, 48}, {45, 47}, {46}};

const std::array<std::int32_t, 9> nn_nose_points = {51, 52, 53, 54, 55, 56, 57, 58, 59};

// Repeating an index places the mean a third of the way along: {61, 61, 62} with x of 10 and 13
// gives 11.
const std::vector<std::vector<std::int32_t>> nn_eye_groups = {{60},         {61, 61, 62}, {62, 63, 63}, {64},
                                                              {65, 65, 66}, {66, 67, 67}, {68},         {69, 69, 70},
                                                              {70, 71, 71}, {72},         {73, 73, 74}, {74, 75, 75}};

const std::array<std::int32_t, 20> nn_mouth_points = {76, 77, 78, 79, 80, 81, 82, 83, 84, 85,
                                                      86, 87, 88, 89, 90, 91, 92, 93, 94, 95};

// Entries 2k and 2k + 1 form the pairs of nn_brow_groups, with single points doubled; the second
// brow runs backwards, from landmark 26 to 22.
const std::array<std::int32_t, 20> nn_brow_landmark_points = {33, 33, 34, 41, 35, 40, 36, 39, 37, 38,
                                                              46, 46, 45, 47, 44, 48, 43, 49, 42, 50};

// The third and fourth lists together cover 9..16 once, the fifth and sixth 0..8, each reversed.
const std::vector<std::vector<std::int32_t>> nn_refined_point_lists = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                                       {9, 10, 11, 12, 13, 14, 15, 16},
                                                                       {13, 12, 11, 10, 9},
                                                                       {16, 15, 14},
                                                                       {4, 3, 2, 1, 0},
                                                                       {8, 7, 6, 5},
                                                                       {17}};

const std::array<std::int32_t, 12> eye_landmark_group = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};

} // namespace zvl::features
