/*
 * Each Open method fills the next slot of a fixed array and advances its count only on success, so
 * End closes exactly the files and maps that opened. A failed open records instead the path and
 * error code that CannotOpen reports.
 */
#include "operations/operation_run.h"

#include <utility>

#include "io/file_error.h"
#include "journal/client_file_opener.h"

namespace kestrel {

OperationRun::OperationRun(UserInterface& ui) : ui(ui), busy(ui) {}

BinaryFile* OperationRun::Open(const std::string& path, BinaryFile::Mode mode) {
    // at throws std::out_of_range once all kMaxFiles slots are taken; a slot whose open failed is
    // reused by the next call.
    BinaryFile& file = files.at(opened);
    if (!file.Open(path, mode)) {
        failedPath = path;
        failedError = file.OpenError();
        return nullptr;
    }
    ++opened;
    return &file;
}

BinaryFile* OperationRun::OpenClientFile(const std::string& path, BinaryFile::Mode mode) {
    BinaryFile& file = files.at(opened);
    if (!ClientFileOpener::Open(file, path, mode)) {
        failedPath = path;
        failedError = file.OpenError();
        return nullptr;
    }
    ++opened;
    return &file;
}

MapStore* OperationRun::OpenMap(const std::string& path, const MapStoreOptions& options) {
    MapStore& map = maps.at(mapsOpened);
    if (!map.Open(path, options)) {
        failedPath = path;
        failedError = map.File().OpenError();
        return nullptr;
    }
    ++mapsOpened;
    return &map;
}

OperationOutcome OperationRun::Done() {
    return End({OperationStatus::Done, std::string(), std::string()});
}

OperationOutcome OperationRun::Refuse(std::string message) {
    return End({OperationStatus::Refused, std::move(message), std::string()});
}

OperationOutcome OperationRun::CannotOpen(std::string message) {
    // Uses whatever the most recent failed open recorded; with none, the path is empty and the
    // error is 0.
    std::string details = failedPath + ": " + ReasonFromErrno(failedError);
    return End({OperationStatus::FileError, std::move(message), std::move(details)});
}

OperationOutcome OperationRun::End(OperationOutcome outcome) {
    for (std::size_t at = 0; at < mapsOpened; ++at) {
        maps[at].Close();
    }
    for (std::size_t at = 0; at < opened; ++at) {
        files[at].Close();
    }
    // Reached only when every close returned; a throwing close skips this and the message, so the
    // busy indicator ends in the destructor and nothing is shown.
    busy.End();
    if (!outcome.message.empty()) {
        ui.ShowMessage(outcome.message, outcome.details);
    }
    return outcome;
}

}  // namespace kestrel
