/*
 * Turns failures into messages. GuardCommand catches whatever a command body throws and writes it
 * after the program name and prefix, returning status 1. WhileDoing rethrows file errors as
 * CommandFailure with added context, so that the guard's message says what was being done.
 */
#include "cli/error_barrier.h"

#include <exception>
#include <new>

#include "cli/program.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"

namespace kestrel {

int GuardCommand(std::ostream& err, std::string_view prefix, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        err << kProgram << ": " << prefix << "Out of memory.\n";
    } catch (const std::exception& failure) {
        err << kProgram << ": " << prefix << failure.what() << '\n';
    } catch (...) {
        err << kProgram << ": " << prefix << "an unexpected failure stopped the command.\n";
    }
    return kExitOperationFailed;
}

void WhileDoing(std::string_view context, const std::function<void()>& body) {
    try {
        body();
    } catch (const FileException& failure) {
        throw CommandFailure(std::string(context) + failure.what());
    } catch (const ClientFileError& failure) {
        throw CommandFailure(std::string(context) + failure.what());
    }
}

}  // namespace kestrel
