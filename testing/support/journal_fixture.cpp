/*
 * Builds test data for the journal and drives a multi-file transaction through it. Pattern and
 * Patched give a file's starting bytes and the bytes it must hold after a list of rounds.
 * ChangeFiles writes the same rounds through a Transaction, protecting and sealing each round
 * before touching the files, and ends it by commit, by letting it go out of scope, or by exiting
 * the process. JournalNames lists what the journal directory holds afterwards.
 */
#include "support/journal_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "journal/transaction.h"

namespace kestrel::test {

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    // The same seed gives the same engine, so the bytes repeat across runs; each byte keeps the
    // low 8 bits of one draw.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Rounds are applied in order, so where two patches overlap, the later one's bytes remain.
Bytes Patched(Bytes bytes, const Rounds& rounds, std::size_t file) {
    for (const std::vector<Batch>& round : rounds) {
        for (const Patch& patch : round[file]) {
            const std::size_t end = static_cast<std::size_t>(patch.offset) + patch.bytes.size();
            // A patch past the end grows the file with zero bytes first: 10 bytes and a patch of 4
            // at offset 8 give 12.
            if (bytes.size() < end) {
                bytes.resize(end);
            }
            std::copy(patch.bytes.begin(), patch.bytes.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(patch.offset));
        }
    }
    return bytes;
}

void ChangeFiles(const JournalStore& store, const std::vector<std::string>& paths,
                 const Rounds& rounds, const std::string& summary, Ending ending) {
    // Declared before the transaction, so the files are destroyed after it and are still open when
    // it ends.
    std::vector<std::unique_ptr<BinaryFile>> files;
    for (const std::string& path : paths) {
        files.push_back(std::make_unique<BinaryFile>());
        if (!files.back()->Open(path, BinaryFile::Mode::ReadWriteExisting)) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    Transaction change(
        store, ChangeDescription{"test-change", summary, CellRectangle::FromCorner(1, 2, 3, 4)});
    for (const std::vector<Batch>& round : rounds) {
        for (std::size_t file = 0; file < files.size(); ++file) {
            change.AddFile(*files[file]);
            for (const Patch& patch : round[file]) {
                // Each range is protected and the round sealed before any of the round's bytes are
                // written.
                change.Protect(*files[file], patch.offset, patch.bytes.size());
            }
        }
        change.Seal();
        for (std::size_t file = 0; file < files.size(); ++file) {
            for (const Patch& patch : round[file]) {
                files[file]->Seek(static_cast<std::int64_t>(patch.offset));
                files[file]->Write(patch.bytes.data(), patch.bytes.size());
            }
        }
    }
    // Drop does nothing here: the transaction is destroyed open on return. _exit skips its
    // destructor and the files' as well.
    if (ending == Ending::Commit) {
        change.Commit();
    } else if (ending == Ending::ExitProcess) {
        ::_exit(0);
    }
}

std::vector<std::string> JournalNames(const JournalStore& store) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a directory that cannot be read ends the loop at once and gives an
    // empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(store.Directory(), error)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so the result does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrel::test
