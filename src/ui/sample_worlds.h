#pragma once

#include <filesystem>

#include <QString>

#include "operations/user_interface.h"

class QPushButton;
class QWidget;

namespace kestrel {

// The two generated worlds a first run starts from, and the fields that make
// Copy Map, Copy Statics and Transplant change something the views show.
struct SampleWorlds {
    std::filesystem::path source;       // folder of the first world (seed 1)
    std::filesystem::path destination;  // folder of the second (seed 7)
    std::filesystem::path items;        // the items script Copy Statics writes
    // The copy rectangle and where it lands in the second world.
    int minX = 0;
    int minY = 0;
    int maxX = 0;
    int maxY = 0;
    int offX = 0;
    int offY = 0;
    int offZ = 0;
};

// Where the sample worlds are kept: kestrel/samples under the user's data
// directory ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path SampleWorldsRoot();

// Writes the two worlds (map0.mul, staidx0.mul, statics0.mul and the
// radarcol.mul of their tiles) into root/world1 and root/world7, each of
// Tokuno's size, telling ui the block columns written of both and stopping
// with OperationCancelled when it asks to. Throws SampleWorldError,
// FileException or std::filesystem::filesystem_error when a file or folder
// cannot be written.
SampleWorlds MakeSampleWorlds(const std::filesystem::path& root, UserInterface& ui);

// What the source view shows on a first run: a short explanation, and the
// button (object name "sampleWorldsButton") that makes the sample worlds.
extern const char* const kFirstRunText;
QPushButton* MakeSampleWorldsButton();

}  // namespace kestrel
