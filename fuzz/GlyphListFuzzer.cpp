// The glyph list on any bytes: the count stays within the sprite boxes, the list keeps its
// size, and a failed read says why.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "game/DataFiles.h"
#include "platform/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PutFuzzFile(game::GlyphListFile(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // One program for the whole run.
    static plat::ScriptedHost host;
    static state::ProgramCore program(host);
    program.dataDir = FuzzDataDir();
    game::ResetDataLists(program.lists);
    QString error;
    const bool ok = game::LoadGlyphList(program, &error);
    FUZZ_CHECK(program.lists.glyphNames.size() <= game::kMaxLoadedGlyphs);
    FUZZ_CHECK(ok == error.isEmpty());
    return 0;
}
