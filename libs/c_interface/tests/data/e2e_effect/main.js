// Tints the checker green once the effect is active and reports every
// frame it updates as the effect event "frame" with its running number.
var colors = require('lib/colors.js');
var count = 0;

zvl.eventListener.on('onActivate', function () {
    var c = colors.green;
    zvl.scene.findGlobalMaterialParameter('u_tint').setVector4(new zvl.Vec4(c[0], c[1], c[2], c[3]));
});

zvl.eventListener.on('onUpdate', function () {
    count += 1;
    zvl.scene.addEffectEvent('frame', {n: String(count)});
});
