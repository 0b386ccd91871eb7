#include "cli/info_command.h"

#include <optional>

#include "cli/error_barrier.h"
#include "cli/option_parser.h"
#include "cli/program.h"
#include "formats/client_file_info.h"

namespace kestrel {

namespace {

CommandSyntax InfoSyntax() {
    CommandSyntax syntax;
    syntax.name = "info";
    syntax.preamble = "Usage: " + std::string(kProgram) + " info FILE...\n" +
                      "Kestrel: say what each client data file is: a map (mapN.mul or\n"
                      "mapNLegacyMUL.uop), a statics index (staidxN.mul) or statics data\n"
                      "(staticsN.mul); its width x height and facet; the entries of a .uop;\n"
                      "the items of statics. Files are only read.\n\n"
                      "Options:\n";
    syntax.trailer =
        "\nExit status: 0 when every file was told, 1 when a file could not be,\n"
        "2 for a bad command line.\n";
    syntax.options = {HelpRow(), VersionRow()};
    syntax.positionals = -1;
    return syntax;
}

// Tells each file named; one that cannot be told does not stop the others.
int TellFiles(const OptionParser& parser, std::ostream& out, std::ostream& err) {
    if (parser.Positionals().empty()) {
        err << kProgram << ": info needs at least one file\n"
            << "Usage: " << kProgram << " info FILE...\n";
        return kExitUsage;
    }
    // A file that cannot be told does not stop the others.
    int status = kExitSuccess;
    for (const std::string& file : parser.Positionals()) {
        if (GuardCommand(err, "", [&] {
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
