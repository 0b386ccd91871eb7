#include "cli/info_command.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <string_view>

#include "cli/cli_app.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"
#include "formats/client_file_info.h"
#include "formats/file_detection.h"
#include "formats/map_patches.h"
#include "io/file_finder.h"

namespace kestrel {

namespace {

constexpr std::string_view kProgram = "kestrel-cli";

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " info FILE|DIR...\n"
        << "Kestrel: say what each client data file is: a map (mapN.mul or\n"
        << "mapNLegacyMUL.uop), a statics index (staidxN.mul) or statics data\n"
        << "(staticsN.mul); its width x height and facet; the entries of a .uop;\n"
        << "the items of statics. For a folder DIR: its map patch files (mapdiflN.mul,\n"
        << "stadiflN.mul and their data), their entries and the blocks and cells they\n"
        << "replace. Files are only read.\n\n"
        << "Options:\n"
        << "  --help                  show this help\n"
        << "  --version               show the version\n\n"
        << "Exit status: 0 when every file was told, 1 when a file could not be,\n"
        << "2 for a bad command line.\n";
}

// The patch files of a folder, map by map: which files, how many entries,
// the blocks they replace and the cells those blocks cover.
void DescribePatchFolder(const std::filesystem::path& folder, std::ostream& out) {
    constexpr int kLastMapNumber = 5;
    bool any = false;
    for (int number = 0; number <= kLastMapNumber; ++number) {
        const MapPatchFiles files = FindMapPatchFiles(folder, number);
        if (!files.Any()) {
            continue;
        }
        any = true;
        // The facet's own map tells the size; older clients patch map0.
        MapGeometry geometry = kClassicGeometry;
        for (const int base : {number, 0}) {
            if (const auto map = FindFileAnyCase(folder, "map" + std::to_string(base) + ".mul")) {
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
                int minX = geometry.width, minY = geometry.height, maxX = 0, maxY = 0;
                for (const std::int64_t block : blocks) {
                    const int bx = int(block / geometry.BlockRows());
                    const int by = int(block % geometry.BlockRows());
                    minX = std::min(minX, bx * kCellsPerBlockSide);
                    minY = std::min(minY, by * kCellsPerBlockSide);
                    maxX = std::max(maxX, bx * kCellsPerBlockSide + kCellsPerBlockSide - 1);
                    maxY = std::max(maxY, by * kCellsPerBlockSide + kCellsPerBlockSide - 1);
                }
                out << "; cells " << minX << ',' << minY << " to " << maxX << ',' << maxY;
            }
            out << '\n';
        };
        describe("land", files.landList, patches.landListed, patches.landBlocks,
                 patches.landOutside);
        describe("statics", files.staticsList, patches.staticsListed, patches.staticsBlocks,
                 patches.staticsOutside);
    }
    if (!any) {
        out << folder.string() << ": no patch files (mapdiflN.mul, stadiflN.mul)\n";
    }
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            PrintHelp(out);
            return kExitSuccess;
        }
        if (!optionsEnded && argument == "--version") {
            PrintVersion(out);
            return kExitSuccess;
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.starts_with("-") && argument != "-") {
            err << kProgram << ": unknown option '" << argument << "' for info\n";
            PrintHelp(err);
            return kExitUsage;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        err << kProgram << ": info needs at least one file\n"
            << "Usage: " << kProgram << " info FILE...\n";
        return kExitUsage;
    }

    int status = kExitSuccess;
    for (const std::string& file : files) {
        try {
            std::error_code error;
            if (std::filesystem::is_directory(file, error)) {
                DescribePatchFolder(file, out);
                continue;
            }
            out << FormatClientFileDescription(DescribeClientFile(file)) << '\n';
        } catch (const ClientFileError& failure) {
            err << kProgram << ": " << failure.what() << '\n';
            status = kExitOperationFailed;
        } catch (const FileException& failure) {
            err << kProgram << ": " << failure.what() << '\n';
            status = kExitOperationFailed;
        } catch (const std::bad_alloc&) {
            err << kProgram << ": Out of memory.\n";
            status = kExitOperationFailed;
        }
    }
    return status;
}

}  // namespace kestrel
