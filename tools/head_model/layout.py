"""Vertex numbers that the model's users refer to, and where those vertices
sit on the face. Lists name vertices on both sides; vertex k and vertex
3307 - k are mirror images, and vertices of the middle line have both ids in
the middle block."""

VERTEX_COUNT = 3308
LAST = VERTEX_COUNT - 1


def mirror(k):
    return LAST - k


# First middle-line vertex; the middle line holds vertices MID_FIRST..LAST-MID_FIRST,
# ordered from the bottom of the chin to the top of the forehead.
MID_FIRST = 1614
MID_LAST = LAST - MID_FIRST

LANDMARK_VERTEX_IDS = [
    3297, 3287, 3254, 3203, 3112, 2961, 2689, 2278, 1617, 1029, 618, 346, 195, 104, 53, 20, 10,
    3108, 3006, 2799, 2488, 2034,
    1273, 819, 508, 301, 199,
    1678, 1674, 1671, 1666,
    2032, 1861, 1658, 1446, 1275,
    2932, 2795, 2596, 2305, 2635, 2831,
    1002, 711, 512, 375, 476, 672,
    2545, 2193, 1928, 1649, 1379, 1114, 762, 1048, 1358, 1631, 1949, 2259,
    2515, 1994, 1642, 1313, 792, 1316, 1639, 1991,
]

EYELID_UPPER_A = [2932, 2909, 2893, 2870, 2837, 2795, 2764, 2710, 2655, 2596, 2539, 2460, 2397, 2352, 2318, 2305]
EYELID_LOWER_A = [2305, 2309, 2330, 2351, 2375, 2418, 2524, 2635, 2748, 2831, 2889, 2917, 2927, 2932]
EYELID_UPPER_B = [375, 398, 414, 437, 470, 512, 543, 597, 652, 711, 768, 847, 910, 955, 989, 1002]
EYELID_LOWER_B = [1002, 998, 977, 956, 932, 889, 783, 672, 559, 476, 418, 390, 380, 375]

LIP_OUTER_UPPER = [762, 759, 785, 844, 913, 1001, 1114, 1243, 1324, 1379, 1465, 1545, 1649, 1762, 1842, 1928,
                   1983, 2064, 2193, 2306, 2394, 2463, 2522, 2548, 2545]
LIP_OUTER_LOWER = [2545, 2501, 2443, 2358, 2259, 2159, 2056, 1949, 1821, 1735, 1631, 1572, 1486, 1358, 1251, 1148,
                   1048, 949, 864, 806, 762]
LIP_INNER_UPPER = [792, 829, 886, 978, 1103, 1212, 1313, 1413, 1511, 1587, 1642, 1720, 1796, 1894, 1994, 2095,
                   2204, 2329, 2421, 2478, 2515]
LIP_INNER_LOWER = [2515, 2482, 2428, 2337, 2210, 2094, 1991, 1891, 1792, 1715, 1639, 1592, 1515, 1416, 1316, 1213,
                   1097, 970, 879, 825, 792]

BROW_POINTS_A_EVEN = [(3108, 3071, 3118), (3014, 3071, 3009), (3014, 3071, 3009), (2916, 3009, 2907),
                      (2907, 2908, 2799), (2907, 2799, 2796), (2716, 2703, 2799), (2703, 2611, 2594),
                      (2488, 2453, 2594), (2453, 2308, 2258), (2135, 2046, 2258)]
BROW_POINTS_A_ODD = [(3108, 3071, 3118), (3068, 3100, 3064), (3064, 3013, 3008), (2942, 2937, 3013),
                     (2937, 2942, 2842), (2738, 2737, 2842), (2737, 2738, 2646), (2559, 2552, 2646),
                     (2552, 2436, 2422), (2289, 2255, 2403), (2135, 2080, 2034)]
BROW_WEIGHTS_EVEN = [(0.4489, 0.4801, 0.0710), (0.0392, 0.7505, 0.2103), (0.1441, 0.0837, 0.7722),
                     (0.0901, 0.4338, 0.4761), (0.7241, 0.0358, 0.2401), (0.0169, 0.7955, 0.1876),
                     (0.2233, 0.6652, 0.1114), (0.1164, 0.4661, 0.4175), (0.4747, 0.4386, 0.0866),
                     (0.1206, 0.4400, 0.4394), (0.3681, 0.4568, 0.1751)]
BROW_WEIGHTS_ODD = [(0.5228, 0.4548, 0.0224), (0.5666, 0.0088, 0.4246), (0.3109, 0.3702, 0.3189),
                    (0.1018, 0.4027, 0.4956), (0.3630, 0.2539, 0.3831), (0.1513, 0.1672, 0.6815),
                    (0.3265, 0.3360, 0.3375), (0.0996, 0.4322, 0.4682), (0.1713, 0.1256, 0.7031),
                    (0.2618, 0.6798, 0.0585), (0.3704, 0.5844, 0.0452)]

# Vertices that follow an eyelid vertex at a fixed offset (side A): follower,
# leader, dx, dy.
LID_FOLLOWERS_A = [(2947, 2932, -0.7, 0.18), (2315, 2330, 0.19, -0.41), (2447, 2460, 0.46, 0.32)]

# Vertex positions stated outright.
FIXED_POSITIONS = {
    0: (80.5, 27.36, -19.63),
    1: (80.46, 20.36, -16.77),
    2125: (-15.02, -102.53, 78.62),
}
FIXED_TEX = {0: (65535, 24209), 1: (65125, 25870), 2: (65329, 23444)}

# Middle-line vertices with a stated depth.
MID_DEPTH = {1622: 93.484, 1654: 96.408806}

FIRST_TRIANGLES = [(1173, 1029, 1182), (130, 149, 153), (176, 168, 153)]
LAST_TRIANGLE = (828, 826, 790)

# Positions of the landmarks on side B (x > 0) and on the middle line.
JAW_B = {16: (79.0, 24.0), 15: (77.8, 6.0), 14: (75.0, -12.0), 13: (70.5, -30.0), 12: (61.39, -48.0),
         11: (52.0, -66.0), 10: (38.5, -82.0), 9: (19.0, -98.5)}
BROW_B = {26: (52.0, 45.2), 25: (42.5, 49.6), 24: (32.0, 50.6), 23: (21.5, 48.6), 22: (13.0, 44.6)}
NOSE_B = {35: (13.0, -22.0), 34: (6.5, -25.5)}
EYE_OUTER_B = (45.0, 28.6)
EYE_INNER_B = (15.5, 27.2)

# Middle-line anchors: vertex id -> height.
MID_ANCHORS = {
    MID_FIRST: -109.4,
    1617: -100.5,      # chin, landmark 8
    1622: -85.17547,
    1631: -62.0,       # landmark 57
    1639: -51.9,       # landmark 66
    1642: -48.7,       # landmark 62
    1649: -41.6,       # landmark 51
    1654: -34.0,
    1658: -27.5,       # landmark 33
    1666: -12.0,       # nose tip, landmark 30
    1671: 0.5,         # landmark 29
    1674: 13.0,        # landmark 28
    1678: 26.0,        # landmark 27
    MID_LAST: 111.85,
}

# Lip lines on side B: list index -> position, for the entries of the lists above.
LIP_ANCHORS = {
    "outer_upper": {0: (25.0, -50.0), 6: (14.5, -44.0), 9: (6.0, -40.8), 12: (0.0, -41.6)},
    "outer_lower": {10: (0.0, -62.0), 13: (7.5, -61.2), 16: (16.0, -58.0), 20: (25.0, -50.0)},
    "inner_upper": {0: (21.0, -50.2), 6: (8.5, -48.9), 10: (0.0, -48.7)},
    "inner_lower": {10: (0.0, -51.9), 14: (8.5, -51.7), 20: (21.0, -50.2)},
}
LIP_LISTS = {"outer_upper": LIP_OUTER_UPPER, "outer_lower": LIP_OUTER_LOWER,
             "inner_upper": LIP_INNER_UPPER, "inner_lower": LIP_INNER_LOWER}

# Region vertices whose place in the correction tables is stated: the first
# entries of the eye and lip regions, placed where those regions begin.
EYE_REGION_FIRST = [(2049, (-14.5, 38.0)), (2051, (-16.0, 39.5)), (2052, (-13.0, 36.0)), (2054, (-17.5, 37.0))]
LIP_REGION_FIRST = [(1953, (-7.6, -63.2)), (2063, (-14.5, -61.8)), (1942, (-10.5, -64.6)), (1822, (-4.5, -64.8))]
EYE_REGION_FIRST_ROW = ((87, 127, 128), (0.4853, 0.0134, 0.5013))
LIP_REGION_FIRST_ROW = ((31, 87, 88), (0.9382, 0.0382, 0.0236))
EYE_REGION_SIZE = 1085
LIP_REGION_SIZE = 614
EYE_CONTROL_COUNT = 199
LIP_CONTROL_COUNT = 144
LID_FOLLOW_ROWS = 122
LID_FOLLOW_FIRST = (2148, 3000)
