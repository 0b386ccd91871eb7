/*
 * Implements the info command, which only reads the files it is given. RunInfo passes InfoSyntax
 * to RunCommandLine, which parses the arguments and then calls TellFiles. TellFiles tries each
 * path in a fixed order: first as a folder of map patch files, then as a tile file that
 * DescribeTileFile recognises, and last as any other client file. Each path runs inside
 * GuardCommand, so a failure on one path is reported, sets the final status to 1, and the
 * remaining paths are still told. For a folder, DescribePatchFolder walks map numbers 0 to
 * LastMapNumber and sizes each map's patches from its own map file, or from map0.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "formats/client_file_info.h"
#include "formats/file_detection.h"
#include "formats/map_patches.h"
#include "formats/client_files.h"
#include "formats/client_tiles.h"

namespace kestrel {

namespace {

CommandSyntax InfoSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "info";
    syntax.preamble = "Usage: " + program + " info FILE...\n" +
                      "Kestrel: say what each client data file is: a map (mapN.mul or\n"
                      "mapNLegacyMUL.uop), a statics index (staidxN.mul) or statics data\n"
                      "(staticsN.mul); its width x height and facet; the entries of a .uop;\n"
                      "the items of statics; of tiledata.mul its layout and land and item\n"
                      "counts, of artidx.mul (with art.mul) or artLegacyMUL.uop how many tiles\n"
                      "have art. For a folder DIR: its map patch files\n"
                      "(mapdiflN.mul, stadiflN.mul and their data), their entries and the\n"
                      "blocks and cells they replace. Files are only read.\n\n"
                      "Options:\n";
    syntax.options = {HelpRow(), VersionRow()};
    syntax.trailer =
        "\nExit status: 0 when every file was told, 1 when a file could not be,\n"
        "2 for a bad command line.\n";
    // A negative count puts no limit on the positionals. Because it is not zero, Parse collects
    // non-option arguments as file names instead of refusing them.
    syntax.positionals = -1;
    return syntax;
}

// The patch files of a folder, map by map: which files, how many entries,
// the blocks they replace and the cells those blocks cover.
void DescribePatchFolder(const std::filesystem::path& folder, std::ostream& out) {
    bool any = false;
    for (int number = 0; number <= LastMapNumber(); ++number) {
        const MapPatchFiles files = FindMapPatchFiles(folder, number);
        if (!files.Any()) {
            continue;
        }
        any = true;
        // The facet's own map tells the size; older clients patch map0.
        MapGeometry geometry = kClassicGeometry;
        // Tries the facet's own map first, then map0, and stops at the first one whose size
        // DetectMap knows. If neither is known, the classic geometry stays. For example, patches
        // of map 2 beside only a known map0.mul are sized as map0.
        for (const int base : {number, 0}) {
            if (const auto map = FindClientFile(folder, "map" + std::to_string(base) + ".mul")) {
                const FileDetection detected = DetectMap(map->string());
                if (detected.match == SizeMatch::Known) {
                    geometry = detected.geometry;
                    break;
                }
            }
        }
        const MapPatches patches = ReadMapPatches(files, geometry);
        out << folder.string() << ": patches of map " << number << " (for a "
            << FormatMapSize(geometry) << " map)\n";
        // A list file that is absent prints nothing for that kind. Listed entries, replaced blocks
        // and blocks outside the map are counted separately by ReadMapPatches.
        const auto describe = [&](const char* what, const std::optional<std::filesystem::path>& list,
                                  std::uint64_t listed, const std::vector<std::int64_t>& blocks,
                                  std::uint64_t outside) {
            if (!list) {
                return;
            }
            out << "  " << list->filename().string() << ": " << listed << " entries, "
                << blocks.size() << ' ' << what << " blocks replaced, " << outside
                << " out of the map";
            if (!blocks.empty()) {
                // The minimums start at the map's far edge and the maximums at 0, so the first
                // block sets all four bounds.
                int minX = geometry.width, minY = geometry.height, maxX = 0, maxY = 0;
                for (const std::int64_t block : blocks) {
                    // A block number is bx * BlockRows() + by, so blocks run down each column
                    // first. With 512 block rows, block 1030 gives bx 2 and by 6. Its cells then
                    // span bx and by times kCellsPerBlockSide, up to one less than the next
                    // block's start.
                    const int bx = int(block / geometry.BlockRows());
                    const int by = int(block % geometry.BlockRows());
                    minX = std::min(minX, bx * kCellsPerBlockSide);
                    minY = std::min(minY, by * kCellsPerBlockSide);
                    maxX = std::max(maxX, bx * kCellsPerBlockSide + kCellsPerBlockSide - 1);
                    maxY = std::max(maxY, by * kCellsPerBlockSide + kCellsPerBlockSide - 1);
                }
                // Prints only the bounding box of all replaced blocks; unpatched gaps inside it
                // are included.
                out << "; cells " << minX << ',' << minY << " to " << maxX << ',' << maxY;
            }
            out << '\n';
        };
        describe("land", files.landList, patches.landListed, patches.landBlocks,
                 patches.landOutside);
        describe("statics", files.staticsList, patches.staticsListed, patches.staticsBlocks,
                 patches.staticsOutside);
    }
    // Printed once when no map number had any patch file in the folder.
    if (!any) {
        out << folder.string() << ": no patch files (mapdiflN.mul, stadiflN.mul)\n";
    }
}

// Tells each file named; one that cannot be told does not stop the others.
int TellFiles(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    // Without a file there is nothing to tell, so this is a command-line error and returns exit
    // status 2.
    if (parser.Positionals().empty()) {
        err << kProgram << ": info needs at least one file\n"
            << "Usage: " << kProgram << " info FILE...\n";
        return kExitUsage;
    }
    int status = kExitSuccess;
    for (const std::string& file : parser.Positionals()) {
        // Any status other than success from the guarded call marks the whole run as failed (1),
        // but the loop goes on to the next file.
        if (GuardCommand(err, "", [&] {
                std::error_code error;
                // The error_code overload keeps an unreadable or missing path from throwing here;
                // such a path falls through to the file tries below.
                if (std::filesystem::is_directory(file, error)) {
                    DescribePatchFolder(file, out);
                    return kExitSuccess;
                }
                if (const std::optional<std::string> tiles = DescribeTileFile(file)) {
                    out << *tiles << '\n';
                    return kExitSuccess;
                }
                out << FormatClientFileDescription(DescribeClientFile(file)) << '\n';
                return kExitSuccess;
            }) != kExitSuccess) {
            status = kExitOperationFailed;
        }
    }
    return status;
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCommandLine(InfoSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return TellFiles(parser, out, err); });
}

}  // namespace kestrel
