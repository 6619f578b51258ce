.pragma library

// The fonts of heading levels 1 to 6 for message texts: Inter at 28, 24 and
// 20 (weight 500) for the first three, then the title-medium, body-medium
// and body-small text styles of `texts` (the theme's text styles).
function of(texts) {
    return [
        Qt.font({family: "Inter", pixelSize: 28, weight: 500, letterSpacing: -0.02}),
        Qt.font({family: "Inter", pixelSize: 24, weight: 500, letterSpacing: -0.04}),
        Qt.font({family: "Inter", pixelSize: 20, weight: 500, letterSpacing: -0.04}),
        texts.titleMedium.font,
        texts.bodyMedium.font,
        texts.bodySmall.font
    ]
}
