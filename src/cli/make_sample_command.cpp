/*
 * Implements make-sample, which writes a generated world and its matching client files into a
 * directory. RunMakeSample parses the command line with MakeSampleSyntax through RunCommandLine,
 * then calls MakeSample. MakeSample first settles the seed, facet, size and client layout. It then
 * checks every target name, so nothing is written unless all files can be. World and patch files
 * must not already exist unless --force is given. The shared files (radar colours, tiledata and
 * art) may stay when their bytes already match. Only after these checks does it write the world
 * behind a progress line, then the radar colours if needed, the client files and, with --patches,
 * the patch files. Finally it reports the counts on out.
 */
#include "cli/make_sample_command.h"
#include "cli/terminal_progress.h"

#include <filesystem>
#include <optional>
#include <vector>
#include <string_view>
#include <system_error>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "formats/file_detection.h"
#include "formats/radar_colors.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"
#include "formats/client_tiles.h"
#include "formats/map_patches.h"
#include "sample/sample_client.h"
#include "sample/sample_patches.h"
#include "sample/sample_radar_colors.h"
#include "sample/sample_world.h"

namespace kestrel {

namespace {

CommandSyntax MakeSampleSyntax() {
    const std::string program(kProgram);
    CommandSyntax syntax;
    syntax.name = "make-sample";
    syntax.preamble =
        "Usage: " + program + " make-sample DIR [--seed N] [--force]\n" +
        "       [--facet N] [--size WxH] [--uop] [--patches] [--old-tiledata]\n"
        "       [--art-gaps]\n"
        "Kestrel: write a generated sample world into DIR (created if missing):\n"
        "map0.mul (hills, water and flats), staidx0.mul and statics0.mul (trees, rocks\n"
        "and small buildings), full size, with the client files that fit its tiles:\n"
        "tiledata.mul, artidx.mul and art.mul. The same seed always gives the same files.\n\n"
        "Options:\n";
    // The seed row parses with UInt32 syntax, so values above 4294967295 or below 0 are refused as
    // text before any range check runs. The facet row accepts only the numbers 0 to LastMapNumber.
    syntax.options = {
        IntegerRow("--seed", "N",
                   "world to generate, 0 to 4294967295 (default: " +
                       std::to_string(kDefaultSampleSeed) + ")",
                   IntegerSyntax::UInt32, 0, 4294967295,
                   "--seed: '{text}' is not a whole number from 0 to 4294967295"),
        MapNumberRow("--facet", "N",
                     "map N (0 Felucca, 1 Trammel, 2 Ilshenar, 3 Malas,\n"
                     "4 Tokuno, 5 TerMur) at its current size, as mapN.mul,\n"
                     "staidxN.mul, staticsN.mul (default: map 0 at " +
                         FormatMapSize(SampleWorldOptions{}.geometry) + ")"),
        MapSizeRow("--size", "the map's size in cells, multiples of 8 up to 16384"),
        FlagRow("--uop", "write the map as mapNLegacyMUL.uop instead of mapN.mul"),
        FlagRow("--patches", "also write the map's patch files mapdiflN.mul,\n"
                             "mapdifN.mul, stadiflN.mul, stadifiN.mul, stadifN.mul"),
        FlagRow("--old-tiledata", "write tiledata.mul in the older layout (32-bit\n"
                                  "flags, 16384 items) instead of the newer one"),
        FlagRow("--art-gaps", "leave some of the tiles the world uses without art in\n"
                              "art.mul, to try 'check' and '--remap' on"),
        FlagRow("--force", "replace files of those names that exist in DIR"),
        HelpRow(),
        VersionRow(),
    };
    syntax.trailer =
        "\nExit status: 0 on success, 1 when a file cannot be written,\n"
        "2 for a bad command line.\n";
    // Exactly one positional is allowed; Parse refuses a second one, naming it as another
    // "directory".
    syntax.positionals = 1;
    syntax.positionalName = "directory";
    return syntax;
}

// Writes the sample world that the options describe.
int MakeSample(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    // An empty string given as the directory counts as missing. Refuse prints the help and returns
    // exit status 2.
    if (parser.Positionals().empty() || parser.Positionals().front().empty()) {
        return parser.Refuse("make-sample needs the directory to write to");
    }
    const std::string& directory = parser.Positionals().front();
    SampleWorldOptions options;
    // Number holds a value only when --seed was given and parsed. The UInt32 syntax keeps it
    // within 32 bits, so the cast loses nothing.
    options.seed = static_cast<std::uint32_t>(parser.Number("--seed").value_or(options.seed));
    options.uop = parser.Flag("--uop");
    const bool force = parser.Flag("--force");
    const bool patches = parser.Flag("--patches");
    SampleClientOptions client;
    if (parser.Flag("--old-tiledata")) {
        client.layout = TileDataLayout::Older;
    }
    client.artGaps = parser.Flag("--art-gaps");
    std::optional<MapGeometry> facetGeometry;
    // The choice row has already limited the text to 0 to LastMapNumber. A number with no entry in
    // kFacets leaves both the geometry and the map number at their defaults.
    if (const std::optional<std::string>& number = parser.Text("--facet")) {
        for (const Facet& facet : kFacets) {
            if (std::to_string(facet.mapNumber) == *number) {
                facetGeometry = facet.geometry;
                options.mapNumber = facet.mapNumber;
            }
        }
    }
    const std::optional<MapGeometry> size = parser.Size("--size");

    // The size: --size, else the facet's current one, else the default map.
    options.geometry = size.value_or(facetGeometry.value_or(options.geometry));
    // The names are taken only after the map number and uop choice are final, because they decide
    // the file names.
    const SampleWorldFileNames names = SampleFileNames(options);

    const std::filesystem::path root(directory);
    std::error_code error;
    // An existing directory is not an error here. Any real failure becomes a CommandFailure, which
    // gives exit status 1.
    std::filesystem::create_directories(root, error);
    if (error) {
        throw CommandFailure("cannot create directory " + root.string() + ": " + error.message());
    }
    if (!force) {
        // A sample written over the game's own files would destroy them.
        std::vector<std::string> written = {names.map, names.staticsIndex, names.staticsData};
        if (patches) {
            for (const std::string& name : MapPatchFileNames(options.mapNumber)) {
                written.push_back(name);
            }
        }
        for (const std::string& name : written) {
            const std::filesystem::path path = root / name;
            // symlink_status also counts a dangling symbolic link as existing, so the sample is
            // never written through one.
            if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
                throw CommandFailure(path.string() + " already exists; add --force to replace it");
            }
        }
    }
    // The radar colours are the same for every sample, so samples of
    // several facets share one file; any other radarcol.mul is kept
    // unless --force.
    const std::filesystem::path radarPath = root / kRadarColorsName;
    bool writeRadar = true;
    if (std::filesystem::exists(std::filesystem::symlink_status(radarPath))) {
        // A directory or other non-regular file of that name counts as different, so without
        // --force it stops the command.
        const bool same = std::filesystem::is_regular_file(radarPath) &&
                          ReadFileBytes(radarPath.string()) == SampleRadarColorBytes();
        if (same) {
            writeRadar = false;
        } else if (!force) {
            throw CommandFailure(radarPath.string() + " already exists; add --force to replace it");
        }
    }
    // The client files, like the radar colours, are shared by samples of
    // several facets; other files of their names are kept unless --force.
    const SampleArtBytes art = SampleArt(client);
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> clientFiles = {
        {kTileDataName, SampleTileDataBytes(client.layout)},
        {kArtIndexName, art.index},
        {kArtDataName, art.data}};
    for (const auto& [name, bytes] : clientFiles) {
        const std::filesystem::path path = root / name;
        // All three client files are checked before anything is written, so a clash leaves the
        // directory untouched.
        if (!force && std::filesystem::exists(std::filesystem::symlink_status(path)) &&
            !(std::filesystem::is_regular_file(path) && ReadFileBytes(path.string()) == bytes)) {
            throw CommandFailure(path.string() + " already exists; add --force to replace it");
        }
    }
    // Progress goes to err, which keeps out for the final report.
    TerminalProgress progress(err, "making the sample world");
    const SampleWorldSummary summary =
        WriteSampleWorld(root, options, [&progress](int done, int total) {
            progress.Update(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
        });
    // The progress line is finished before the remaining files are written and the report is
    // printed.
    progress.Finish();
    if (writeRadar) {
        WriteSampleRadarColors(root);
    }
    // These files are written even when identical bytes were already there.
    for (const auto& [name, bytes] : clientFiles) {
        WriteSampleFile(root / name, bytes);
    }
    // Stays default when --patches is absent; its counts are printed only with --patches.
    SamplePatchSummary patchSummary;
    if (patches) {
        patchSummary = WriteSamplePatches(root, options.geometry, options.mapNumber);
    }
    out << "Wrote a sample world (seed " << options.seed << ") to " << root.string() << ": "
        << names.map << ", " << names.staticsIndex << ", " << names.staticsData << " with "
        << summary.staticItems << " static items.\n"
        << "Wrote " << kRadarColorsName << ", the radar colours of its tiles.\n"
        << "Wrote " << kTileDataName << " (" << TileDataLayoutName(client.layout) << " layout), "
        << kArtIndexName << " and " << kArtDataName << ": art for "
        << (client.artGaps ? "its tiles but " + std::to_string(SampleArtGapLand().size()) +
                                 " land tiles and " + std::to_string(SampleArtGapItems().size()) +
                                 " items"
                           : std::string("every tile it uses"))
        << ".\n";
    if (patches) {
        const std::vector<std::string> patchNames = MapPatchFileNames(options.mapNumber);
        // The report expects five names: the two land patch files first, then the three statics
        // files. This matches the help's list of patch files.
        out << "Wrote the patches " << patchNames[0] << " and " << patchNames[1] << " ("
            << patchSummary.landEntries << " land blocks), " << patchNames[2] << ", "
            << patchNames[3] << " and " << patchNames[4] << " (" << patchSummary.staticsEntries
            << " statics blocks).\n";
    }
    return kExitSuccess;
}

}  // namespace

int RunMakeSample(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCommandLine(MakeSampleSyntax(), arguments, out, err,
                          [&](const OptionParser& parser) { return MakeSample(parser, out, err); });
}

}  // namespace kestrel
