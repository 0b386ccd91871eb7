/*
 * Reads a source world's patches and lays them into its statics in memory, leaving its files
 * untouched. ReadSourcePatches gets the map number from the given file's name, finds that number's
 * patch lists in the same folder, and rewraps read failures as ApplyPatchesError.
 * PatchStaticsBytes joins the base data and PatchStatics' appended records into one buffer.
 * PatchedStaticsSource reads only the index whole and serves the data file through an appended
 * view.
 */
#include "operations/patches/patched_source.h"

#include <algorithm>
#include <string>

#include "formats/file_detection.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"

namespace kestrel {

std::shared_ptr<const MapPatches> ReadSourcePatches(const std::filesystem::path& sourceFile,
                                                    const MapGeometry& geometry) {
    const std::optional<int> number = MapNumberFromFileName(sourceFile.string());
    if (!number) {
        throw ApplyPatchesError("The name of " + sourceFile.string() +
                                " tells no map number, so its patches cannot be found (they "
                                "are numbered as mapN.mul, staidxN.mul and staticsN.mul are).");
    }
    std::filesystem::path folder = sourceFile.parent_path();
    // A bare file name has an empty parent path, so "." makes the patches be looked for in the
    // current folder.
    if (folder.empty()) {
        folder = ".";
    }
    const MapPatchFiles files = FindPatchesOf(folder, *number);
    // FindPatchesOf above throws its own ApplyPatchesError outside this try; only the two read
    // failures of ReadMapPatches get the "Nothing was written." ending here.
    try {
        return std::make_shared<const MapPatches>(ReadMapPatches(files, geometry));
    } catch (const ClientFileError& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was written.");
    } catch (const FileException& failure) {
        throw ApplyPatchesError(std::string(failure.what()) + " Nothing was written.");
    }
}

PatchedStaticsBytes PatchStaticsBytes(std::span<const std::uint8_t> index,
                                      std::span<const std::uint8_t> data,
                                      const MapPatches& patches) {
    PatchedStatics patched = PatchStatics(index, data.size(), patches);
    PatchedStaticsBytes result;
    result.index = std::move(patched.index);
    // PatchStatics was given data.size() as the base length, so the lookups it wrote for patched
    // blocks point just past the copied base bytes, where the appended records are placed.
    result.data.resize(data.size() + patched.appended.size());
    std::copy(data.begin(), data.end(), result.data.begin());
    std::copy(patched.appended.begin(), patched.appended.end(),
              result.data.begin() + static_cast<std::ptrdiff_t>(data.size()));
    return result;
}

namespace {

LargeVector<std::uint8_t> ReadAll(ByteSource& source) {
    // Sized from Length before reading; a read that returns 0 before the buffer is full is
    // reported as end of file instead of looping forever.
    LargeVector<std::uint8_t> bytes(static_cast<std::size_t>(source.Length()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t got = source.ReadAt(done, bytes.data() + done, bytes.size() - done);
        if (got == 0) {
            throw FileException::Unnamed(FileErrorCause::EndOfFile, source.Path());
        }
        done += got;
    }
    return bytes;
}

}  // namespace

// Members initialize in declaration order: statics is built first, so indexSource and dataSource
// can refer to its index and appended buffers, which stay put because the object cannot be copied.
PatchedStaticsSource::PatchedStaticsSource(ByteSource& index, ByteSource& data,
                                           const MapPatches& patches)
    : statics(PatchStatics(ReadAll(index), data.Length(), patches)),
      indexSource(statics.index.data(), statics.index.size()),
      dataSource(data, statics.appendAt, statics.appended.data(), statics.appended.size()) {}

}  // namespace kestrel
