.pragma library

// Hit tests for rounded shapes, so clicks in a control's transparent corners fall through.

function inCapsule(x, y, width, height) {
    if (x < 0 || y < 0 || x > width || y > height)
        return false;
    var r = Math.min(width, height) / 2;
    var cx = Math.min(Math.max(x, r), width - r);
    var cy = Math.min(Math.max(y, r), height - r);
    var dx = x - cx;
    var dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

function inRoundedRect(x, y, width, height, radius) {
    if (x < 0 || y < 0 || x > width || y > height)
        return false;
    var r = Math.min(radius, width / 2, height / 2);
    var cx = Math.min(Math.max(x, r), width - r);
    var cy = Math.min(Math.max(y, r), height - r);
    var dx = x - cx;
    var dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}
