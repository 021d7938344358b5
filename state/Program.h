#pragma once
// The state the whole main program shares: ProgramCore's, with what the game draws, the sprite
// store and the main window's play-field surface. Owned by the running program (or by a test)
// and passed by reference; no globals.
#include "platform/FormSurface.h"
#include "state/ProgramCore.h"
#include "state/SpriteStore.h"

namespace state {

struct Program : ProgramCore {
    explicit Program(plat::Host& h) : ProgramCore(h) {}
    // With the play field at the given size from the start, as the main window wants it.
    Program(plat::Host& h, int fieldWidth, int fieldHeight) : ProgramCore(h), field(fieldWidth, fieldHeight, 0) {}

    SpriteStore sprites;
    // The play field: the main window's client area as the game draws it; the sea's width until a
    // window sizes it.
    plat::FormSurface field{kSeaWidth, kFieldHeight, 0};
};

}  // namespace state
