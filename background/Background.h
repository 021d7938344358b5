#pragma once
// The background painter: paints the main window's play field (a gradient between the two
// colours, black, or the desktop behind the window) into its persistent image and copies the
// play-field block into the backdrop.
#include "state/Program.h"

#include <cstdint>

namespace background {

// Channels of a 0x00BBGGRR colour, 0 to 255 each.
inline int16_t RedOf(uint32_t c) { return int16_t(c & 0xFF); }
inline int16_t GreenOf(uint32_t c) { return int16_t((c >> 8) & 0xFF); }
inline int16_t BlueOf(uint32_t c) { return int16_t((c >> 16) & 0xFF); }

// Repaints the play field's background from the settings record and the window's place and client size,
// copies the sea's block (state::kSeaWidth x kFieldHeight, times DisplayScale) into the backdrop, and leaves
// the field drawing directly and visible. In the transparent mode it hides the main window for a moment to copy the desktop behind it.
void PaintBackground(state::Program& program);

// Gives the backdrop the size of the field's images at the current scale (state::kFieldWidth x kFieldHeight
// times DisplayScale),
// paints the background and copies the painted block of the field into the backdrop: what start-up and the
// settings dialog do after the scale may have changed.
void RepaintAtScale(state::Program& program);

// Where the transparent mode copies the desktop from: the screen position behind the client
// area for a window whose outer frame is at (left, top) twips, by the frame style's allowance.
QPoint CapturePosition(int leftTwips, int topTwips, int windowStyle);

}  // namespace background
