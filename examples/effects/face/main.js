// Writes the number of tracked faces into the label every frame.
var label = zvl.scene.getAssetManager().findImage('label').asTextTexture();

zvl.eventListener.on('onUpdate', function (frame) {
    var result = frame.getZorRecognitionResult();
    var faces = 0;
    if (result) {
        result.getFaces().forEach(function (face) {
            if (face.hasFace())
                faces += 1;
        });
    }
    label.setText('faces: ' + faces);
});
