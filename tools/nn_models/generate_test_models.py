#!/usr/bin/env python3
"""Writes the tiny stand-in networks the recognizer's tests run.

No trained model ships with the library; the tests prove the tensor
contracts with networks whose outputs are known in advance: 1x1
convolutions over the input planes (a chosen weight per plane and a bias),
optionally followed by a sigmoid, flattened to one row.

Usage: generate_test_models.py <output folder>

Each model set is a resource folder <output>/<set>/ holding
cml/<name>.mlmodelc/model.onnx, so the tests reach them through the
resource manager as the features do.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

OPSET = 13

BG_PORTRAIT = "coreMLBGPortraitLow"
BG_LANDSCAPE = "coreMLBGLandscapeLow"
HAIR_PORTRAIT = "coreMLHairPortrait"
HAIR_LANDSCAPE = "coreMLHairLandscape"

OCCLUSION = "coreMLOcclusion"
LIPS = "coreMLLips"
EYES = "coreMLEyes_v3"
FACE = "coreMLFace"
NAILS = "coreMLNails"
BAGS = "bags"
ACNE = "acne"
PAINT = "coreMLPaint"
LANDMARKS = "coreMLLandmarks_112"
# The eye network gets the colour crop and its own previous answer.
EYE_INPUTS = [("input1", 3), ("input2", 3)]

# (name, channels, height, width) of the whole-image segmentation inputs.
BACKGROUND_INPUTS = [(BG_PORTRAIT, 4, 144, 256), (BG_LANDSCAPE, 4, 144, 256)]
HAIR_INPUTS = [(HAIR_PORTRAIT, 6, 384, 288), (HAIR_LANDSCAPE, 6, 240, 416)]


def conv_model(channels, height, width, weights, bias, out_channels=1, sigmoid=False, flatten=True,
               input_name="input1", output_name="output1"):
    """weights: out_channels lists of one weight per input plane; bias: one per output plane."""
    w = np.array(weights, dtype=np.float32).reshape(out_channels, channels, 1, 1)
    b = np.array(bias, dtype=np.float32).reshape(out_channels)
    nodes = []
    inits = [helper.make_tensor("w", TensorProto.FLOAT, w.shape, w.flatten().tolist()),
             helper.make_tensor("b", TensorProto.FLOAT, b.shape, b.flatten().tolist())]
    last = "conv"
    nodes.append(helper.make_node("Conv", [input_name, "w", "b"], [last], kernel_shape=[1, 1]))
    if sigmoid:
        nodes.append(helper.make_node("Sigmoid", [last], ["sig"]))
        last = "sig"
    if flatten:
        nodes.append(helper.make_node("Flatten", [last], [output_name], axis=1))
        out_shape = [1, out_channels * height * width]
    else:
        nodes.append(helper.make_node("Identity", [last], [output_name]))
        out_shape = [1, out_channels, height, width]
    graph = helper.make_graph(
        nodes, "stand_in",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, channels, height, width])],
        [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, out_shape)],
        inits)
    return graph


def sum_model(height, width):
    """Two one-plane inputs, input1 + 2 * input2, flattened."""
    two = helper.make_tensor("two", TensorProto.FLOAT, [1], [2.0])
    nodes = [helper.make_node("Mul", ["input2", "two"], ["scaled"]),
             helper.make_node("Add", ["input1", "scaled"], ["sum"]),
             helper.make_node("Flatten", ["sum"], ["output1"], axis=1)]
    shape = [1, 1, height, width]
    return helper.make_graph(
        nodes, "stand_in",
        [helper.make_tensor_value_info("input1", TensorProto.FLOAT, shape),
         helper.make_tensor_value_info("input2", TensorProto.FLOAT, shape)],
        [helper.make_tensor_value_info("output1", TensorProto.FLOAT, [1, height * width])],
        [two])


def face_crop_model(inputs, height, width, weights, bias, outputs=1, flatten=True):
    """1x1 convolution over the concatenated inputs ((name, channels) in order); with several outputs
    each output plane becomes its own flattened output<k>."""
    channels = sum(c for _, c in inputs)
    out_channels = len(bias)
    w = np.array(weights, dtype=np.float32).reshape(out_channels, channels, 1, 1)
    b = np.array(bias, dtype=np.float32).reshape(out_channels)
    inits = [helper.make_tensor("w", TensorProto.FLOAT, w.shape, w.flatten().tolist()),
             helper.make_tensor("b", TensorProto.FLOAT, b.shape, b.flatten().tolist())]
    nodes = []
    source = inputs[0][0]
    if len(inputs) > 1:
        nodes.append(helper.make_node("Concat", [name for name, _ in inputs], ["joined"], axis=1))
        source = "joined"
    nodes.append(helper.make_node("Conv", [source, "w", "b"], ["conv"], kernel_shape=[1, 1]))
    graph_outputs = []
    if outputs == 1:
        if flatten:
            nodes.append(helper.make_node("Flatten", ["conv"], ["output1"], axis=1))
            shape = [1, out_channels * height * width]
        else:
            nodes.append(helper.make_node("Identity", ["conv"], ["output1"]))
            shape = [1, out_channels, height, width]
        graph_outputs.append(helper.make_tensor_value_info("output1", TensorProto.FLOAT, shape))
    else:
        planes = ["plane%d" % k for k in range(outputs)]
        nodes.append(helper.make_node("Split", ["conv"], planes, axis=1))
        for k, plane in enumerate(planes):
            name = "output%d" % (k + 1)
            nodes.append(helper.make_node("Flatten", [plane], [name], axis=1))
            graph_outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, height * width]))
    graph_inputs = [helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, c, height, width])
                    for name, c in inputs]
    return helper.make_graph(nodes, "stand_in", graph_inputs, graph_outputs, inits)


def landmark_points():
    """100 points (x, y) in crop units (0..1) laid out as the landmark network's scheme: jaw 0..32,
    brows 33..41 and 42..50, nose 51..59, eyes 60..67 and 68..75, mouth 76..95, eye centres 96 and 97,
    98 and 99 below the chin."""
    p = []
    for k in range(33):
        t = np.pi * k / 32
        p.append((0.5 - 0.38 * np.cos(t), 0.45 + 0.4 * np.sin(t)))
    for start in (0.17, 0.55):
        for k in range(9):
            p.append((start + 0.035 * k, 0.3 - (0.02 if k < 5 else 0.0)))
    for k in range(9):
        p.append((0.5, 0.35 + 0.04 * k) if k < 4 else (0.42 + 0.04 * (k - 4), 0.53))
    for centre in (0.33, 0.67):
        for k in range(8):
            t = np.pi + 2 * np.pi * k / 8
            p.append((centre + 0.08 * np.cos(t), 0.38 + 0.03 * np.sin(t)))
    for k in range(20):
        t = np.pi + 2 * np.pi * k / 20
        p.append((0.5 + 0.15 * np.cos(t), 0.68 + 0.05 * np.sin(t)))
    p += [(0.33, 0.38), (0.67, 0.38), (0.45, 0.9), (0.55, 0.9)]
    assert len(p) == 100
    return [float(v) for xy in p for v in xy]


def landmark_model():
    """The landmark network's contract: three 112 x 112 planes in -1..1, 200 point coordinates and a
    score out. The points are fixed in the crop; the score is the input's mean brightness,
    0.5 * (mean + 1), so a test steers it with the camera image's grey level."""
    points = helper.make_tensor("points", TensorProto.FLOAT, [1, 200], landmark_points())
    half = helper.make_tensor("half", TensorProto.FLOAT, [1], [0.5])
    shape = helper.make_tensor("shape", TensorProto.INT64, [2], [1, 1])
    nodes = [helper.make_node("ReduceMean", ["input1"], ["mean"], axes=[1, 2, 3], keepdims=1),
             helper.make_node("Reshape", ["mean", "shape"], ["mean2"]),
             helper.make_node("Mul", ["mean2", "half"], ["scaled"]),
             helper.make_node("Add", ["scaled", "half"], ["score"]),
             helper.make_node("Concat", ["points", "score"], ["output1"], axis=1)]
    return helper.make_graph(
        nodes, "stand_in",
        [helper.make_tensor_value_info("input1", TensorProto.FLOAT, [1, 3, 112, 112])],
        [helper.make_tensor_value_info("output1", TensorProto.FLOAT, [1, 201])],
        [points, half, shape])


def save(root, model_set, name, graph):
    folder = os.path.join(root, model_set, "cml", name + ".mlmodelc")
    os.makedirs(folder, exist_ok=True)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, "model.onnx"))


def one_hot(channels, plane, weight=1.0):
    w = [0.0] * channels
    w[plane] = weight
    return w


OCCLUSION = "coreMLOcclusion"


def occlusion_models(root):
    """The face-occlusion network's contract: four 128 x 128 planes (Y, V, U
    and the previous output) in, 16384 values out. One set marks every pixel
    covered, one none, and one echoes the previous output plus a quarter, so
    that the recurrent plane shows in the second run."""
    save(root, "occlusion_covered", OCCLUSION, conv_model(4, 128, 128, [[0.0] * 4], [1.0]))
    save(root, "occlusion_clear", OCCLUSION, conv_model(4, 128, 128, [[0.0] * 4], [0.0]))
    save(root, "occlusion_recurrent", OCCLUSION, conv_model(4, 128, 128, [one_hot(4, 3)], [0.375]))


def main(root):
    # Background: a constant probability per set, the recurrent plane plus
    # a step, and the first colour plane.
    for value in ["0", "0.5", "1", "-0.01", "0.25"]:
        for name, c, h, w in BACKGROUND_INPUTS:
            save(root, "bg_constant_" + value, name, conv_model(c, h, w, [[0.0] * c], [float(value)]))
    for name, c, h, w in BACKGROUND_INPUTS:
        save(root, "bg_recurrent", name, conv_model(c, h, w, [one_hot(c, 3)], [0.125]))
        save(root, "bg_colour", name, conv_model(c, h, w, [one_hot(c, 0)], [0.0]))
    # Only the portrait network: the landscape one is missing.
    name, c, h, w = BACKGROUND_INPUTS[0]
    save(root, "bg_portrait_only", name, conv_model(c, h, w, [[0.0] * c], [0.25]))

    # Hair: constants, the three previous outputs weighted oldest to newest
    # 0.25, 0.5, 1 plus 0.1, and the first colour plane.
    for value in ["0.5", "1.2", "-0.1"]:
        for name, c, h, w in HAIR_INPUTS:
            save(root, "hair_constant_" + value, name, conv_model(c, h, w, [[0.0] * c], [float(value)]))
    for name, c, h, w in HAIR_INPUTS:
        save(root, "hair_recurrent", name, conv_model(c, h, w, [[0, 0, 0, 0.25, 0.5, 1.0]], [0.1]))
        save(root, "hair_colour", name, conv_model(c, h, w, [one_hot(c, 0)], [0.0]))
    # Only the portrait network: the landscape one is missing.
    name, c, h, w = HAIR_INPUTS[0]
    save(root, "hair_portrait_only", name, conv_model(c, h, w, [[0.0] * c], [0.5]))

    # Face-crop networks. "face_crops": occlusion answers 0.6 minus its
    # previous output (so its mask alternates), lips 0.3 plus half the
    # prior with teeth at 0.002, eyes their prior plus 0.25 (plane 3 empty),
    # face 0.5.
    occ = [("input1", 4)]
    save(root, "face_crops", OCCLUSION, face_crop_model(occ, 128, 128, [one_hot(4, 3, -1.0)], [0.6]))
    save(root, "face_crops", LIPS, face_crop_model([("input1", 4)], 96, 96, [one_hot(4, 3, 0.5), [0.0] * 4],
                                                   [0.3, 0.002], outputs=2))
    eye_weights = [one_hot(6, 3 + k) for k in range(3)] + [[0.0] * 6]
    save(root, "face_crops", EYES, face_crop_model(EYE_INPUTS, 128, 128, eye_weights, [0.25, 0.25, 0.25, 0.0],
                                                   flatten=False))
    save(root, "face_crops", FACE, face_crop_model([("input1", 3)], 256, 256, [[0.0] * 3], [0.5]))
    # Thresholds and byte rounding.
    for value in ["0.5", "0.500001"]:
        save(root, "occlusion_constant_" + value, OCCLUSION,
             face_crop_model(occ, 128, 128, [[0.0] * 4], [float(value)]))
    save(root, "eyes_constant", EYES, face_crop_model(EYE_INPUTS, 128, 128, [[0.0] * 6] * 4,
                                                      [0.002, 0.001, 1.0, 0.0], flatten=False))

    # Eye bags and acne: a constant 1.3, and 0.5 plus half the prior (the
    # complement of the last output).
    save(root, "retouch_constant_1.3", BAGS, face_crop_model([("input1", 4)], 256, 256, [[0.0] * 4], [1.3]))
    save(root, "retouch_recurrent", BAGS, face_crop_model([("input1", 4)], 256, 256, [one_hot(4, 3, 0.5)], [0.5]))
    # Nothing found (1 - 1.0 = 0): the retouching passes repaint only the effect's regions.
    save(root, "retouch_clear", BAGS, face_crop_model([("input1", 4)], 256, 256, [[0.0] * 4], [1.0]))
    save(root, "retouch_clear", ACNE, face_crop_model([("input1", 4)], 720, 1280, [[0.0] * 4], [1.0]))
    save(root, "retouch_recurrent", ACNE, face_crop_model([("input1", 4)], 720, 1280, [one_hot(4, 3, 0.5)], [0.5]))

    # Nails: the red level as the nail probability, or nothing found.
    save(root, "nails_red", NAILS, face_crop_model([("input1", 3)], 512, 288, [[0.5, 0.0, 0.0]], [0.5]))
    save(root, "nails_none", NAILS, face_crop_model([("input1", 3)], 512, 288, [[0.0] * 3], [0.0]))

    # Inpainting: a constant colour (255, 0, 128 as bytes; 0, 255, 0 for a paint that the red-level
    # nails do not take for a nail), and the landmark drawing (planes 6..8 mapped to -1..1) so that a
    # test sees what was drawn.
    paint_in = [("input1", 9)]
    save(root, "paint_constant", PAINT, face_crop_model(paint_in, 512, 512, [[0.0] * 9] * 3, [1.0, -1.0, 0.0],
                                                        flatten=False))
    save(root, "paint_green", PAINT, face_crop_model(paint_in, 512, 512, [[0.0] * 9] * 3, [-1.0, 1.0, -1.0],
                                                     flatten=False))
    save(root, "paint_drawing", PAINT, face_crop_model(paint_in, 512, 512, [one_hot(9, 6 + k, 2.0) for k in range(3)],
                                                       [-1.0] * 3, flatten=False))

    save(root, "landmarks", LANDMARKS, landmark_model())

    # Runner contracts on a 4 x 4 grid.
    save(root, "runner", "two_class", conv_model(1, 4, 4, [[0.0], [0.0]], [0.75, 0.75], out_channels=2,
                                                 flatten=False))
    save(root, "runner", "two_class_apart", conv_model(1, 4, 4, [[0.0], [0.0]], [2.0, 0.0], out_channels=2,
                                                       flatten=False))
    save(root, "runner", "identity_any_input", conv_model(1, 4, 4, [[1.0]], [0.0], input_name="data"))
    save(root, "runner", "output_fallback", conv_model(1, 4, 4, [[1.0]], [0.5], output_name="output"))
    save(root, "runner", "sum", sum_model(4, 4))
    save(root, "runner", "sigmoid", conv_model(1, 4, 4, [[1.0]], [0.0], sigmoid=True))

    occlusion_models(root)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
