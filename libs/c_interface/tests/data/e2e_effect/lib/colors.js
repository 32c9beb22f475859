// Colours as [r, g, b, a], each 0..1.
exports.green = [0, 1, 0, 1];
