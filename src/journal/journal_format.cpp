/*
 * Reads and writes the rollback journal's on-disk form: fixed little-endian slots and crc-checked
 * records. On the write side, RecordBuffer builds each record, and FinishRecord patches the
 * payload length and appends the crc; WriteSlot writes a slot, optionally followed by a Commit
 * payload. On the read side, ReadJournalHead picks the newest slot that passes its checks.
 * ReadJournal then walks the records up to that slot's sealed end through ReadRecords, whose
 * decoders fill one ParsedJournal in a fixed order (description, then files and ranges, then at
 * most one commit) and stop at the first damage. NewBytesCrc, RangesOf and RestoreOldBytes work
 * from a parsed journal's ranges to check a file's new bytes and to put its old bytes back.
 */
#include "journal/journal_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "io/byte_order.h"
#include "io/checksums.h"
#include "io/file_exception.h"

namespace kestrel::journal {

namespace {

// The low half comes first: the bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
std::uint64_t LoadU64Le(const std::uint8_t* bytes) {
    return std::uint64_t{LoadU32Le(bytes)} | (std::uint64_t{LoadU32Le(bytes + 4)} << 32);
}

void StoreU64Le(std::uint8_t* bytes, std::uint64_t value) {
    StoreU32Le(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    StoreU32Le(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

// NewBytesCrc passes its running value back in after each chunk; the two-argument form starts a
// fresh crc from 0.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    return Crc32(crc, bytes, count);
}

std::uint32_t Crc(const std::uint8_t* bytes, std::size_t count) {
    return Crc32(0, bytes, count);
}

// Reads exactly count bytes at position; false when the file ends first.
bool ReadAt(BinaryFile& file, std::uint64_t position, std::uint8_t* buffer, std::size_t count) {
    // A short read returns false rather than throwing, so callers can tell a truncated journal
    // apart and report it as damage.
    file.Seek(static_cast<std::int64_t>(position));
    return file.Read(buffer, count) == count;
}

// Bounds-checked little-endian reads of one payload.
class PayloadReader {
public:
    // The reader does not own bytes; the buffer must outlive it.
    PayloadReader(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}

    bool U32(std::uint32_t& value) {
        // Written as size - at rather than at + 4 > size so it cannot overflow; at only grows by
        // amounts just checked to fit, so at <= size always holds.
        if (size - at < 4) {
            return false;
        }
        value = LoadU32Le(bytes + at);
        at += 4;
        return true;
    }
    bool U64(std::uint64_t& value) {
        if (size - at < 8) {
            return false;
        }
        value = LoadU64Le(bytes + at);
        at += 8;
        return true;
    }
    bool I64(std::int64_t& value) {
        std::uint64_t raw = 0;
        if (!U64(raw)) {
            return false;
        }
        value = static_cast<std::int64_t>(raw);
        return true;
    }
    bool String(std::string& text) {
        std::uint32_t length = 0;
        // The byte count is checked against what remains: with size 20 and at 8 after the count,
        // 12 bytes are left, so a count of 13 fails.
        if (!U32(length) || size - at < length) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(bytes + at), length);
        at += length;
        return true;
    }
    // Decoders require this, so a payload with trailing bytes is rejected rather than silently
    // accepted.
    bool AtEnd() const { return at == size; }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
};

// parsed.createdNs is stored as soon as it is read, so a record that fails later may leave it set
// while description stays empty.
bool DecodeDescription(PayloadReader& in, ParsedJournal& parsed) {
    ChangeDescription description;
    std::uint32_t flags = 0;
    // The area as its top left cell, width and height.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!in.I64(parsed.createdNs) || !in.U32(flags) || !in.U32(x) || !in.U32(y) ||
        !in.U32(width) || !in.U32(height) || !in.String(description.operation) ||
        !in.String(description.summary) || !in.AtEnd()) {
        return false;
    }
    // Without the flag the area fields are read and ignored, and description.area stays empty.
    if ((flags & kFlagHasArea) != 0) {
        description.area = CellRectangle::FromCorner(static_cast<int>(x), static_cast<int>(y),
                                                     static_cast<int>(width),
                                                     static_cast<int>(height));
    }
    parsed.description = std::move(description);
    return true;
}

bool DecodeFile(PayloadReader& in, ParsedJournal& parsed) {
    std::uint32_t index = 0;
    FileEntry file;
    // index must equal the number of files already read, so File records must carry 0, 1, 2… in
    // order, with no gap or duplicate.
    if (!in.U32(index) || !in.U64(file.identity.device) || !in.U64(file.identity.inode) ||
        !in.U64(file.originalLength) || !in.String(file.path) || !in.AtEnd() ||
        index != parsed.files.size()) {
        return false;
    }
    parsed.files.push_back(std::move(file));
    return true;
}

// Shared by the Commit record and the slot's payload. Each entry is read before it is pushed, so a
// huge count only fails at the first short read and adds no more entries than the payload holds.
bool DecodeCommitPayload(PayloadReader& in, Commit& commit) {
    std::uint32_t count = 0;
    if (!in.I64(commit.committedNs) || !in.U32(count)) {
        return false;
    }
    for (std::uint32_t at = 0; at < count; ++at) {
        FileResult result;
        if (!in.U64(result.newLength) || !in.U32(result.crc)) {
            return false;
        }
        commit.files.push_back(result);
    }
    return in.AtEnd();
}

bool DecodeCommit(PayloadReader& in, ParsedJournal& parsed) {
    Commit commit;
    // A commit must give one result for each File record read so far.
    if (!DecodeCommitPayload(in, commit) || commit.files.size() != parsed.files.size()) {
        return false;
    }
    parsed.commit = std::move(commit);
    return true;
}

// The layout is 8 + 4 bytes, then 12 per file: two files make 36 bytes, matching
// DecodeCommitPayload.
void PutCommitPayload(RecordBuffer& out, const Commit& commit) {
    out.PutU64(static_cast<std::uint64_t>(commit.committedNs));
    out.PutU32(static_cast<std::uint32_t>(commit.files.size()));
    for (const FileResult& file : commit.files) {
        out.PutU64(file.newLength);
        out.PutU32(file.crc);
    }
}

// Checks run in this order: magic, the crc over the first 36 bytes, version, a state from 1 to 3,
// then a nonzero sequence. The commit length at offset 32 is covered by the crc but is read by
// ReadJournalHead.
std::optional<Slot> DecodeSlot(const std::uint8_t* bytes) {
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        LoadU32Le(bytes + kSlotCrcOffset) != Crc(bytes, kSlotCrcOffset) ||
        LoadU32Le(bytes + 8) != kFormatVersion) {
        return std::nullopt;
    }
    const std::uint32_t state = LoadU32Le(bytes + 12);
    if (state < static_cast<std::uint32_t>(JournalState::Open) ||
        state > static_cast<std::uint32_t>(JournalState::Undoing)) {
        return std::nullopt;
    }
    Slot slot;
    slot.state = static_cast<JournalState>(state);
    slot.sequence = LoadU64Le(bytes + 16);
    slot.sealedEnd = LoadU64Le(bytes + 24);
    if (slot.sequence == 0) {
        return std::nullopt;
    }
    return slot;
}

// Reads the records from kRecordsStart to the sealed end into parsed, noting
// the first damage found. slotCommit is the result the slot carries, if any.
void ReadRecords(BinaryFile& journal, ParsedJournal& parsed, bool verifyData,
                 std::optional<Commit> slotCommit) {
    // ReadJournal has already checked that sealedEnd lies between kRecordsStart and the file's
    // size.
    const std::uint64_t end = parsed.slot->sealedEnd;
    std::vector<std::uint8_t> buffer;
    std::uint64_t position = kRecordsStart;
    while (position < end) {
        std::uint8_t header[kRecordHeaderSize];
        // Each record needs at least its 8-byte header and 4-byte trailer; with 10 bytes left
        // before end the record is cut short.
        if (end - position < kRecordHeaderSize + kRecordTrailerSize ||
            !ReadAt(journal, position, header, sizeof header)) {
            parsed.damage = "a record is cut short";
            return;
        }
        const std::uint32_t type = LoadU32Le(header);
        const std::uint32_t length = LoadU32Le(header + 4);
        // Computed in 64 bits, so a length near 2^32 plus 12 cannot wrap.
        const std::uint64_t total = std::uint64_t{kRecordHeaderSize} + length + kRecordTrailerSize;
        const bool isRange = type == static_cast<std::uint32_t>(RecordType::Range);
        const std::size_t limit = isRange ? kRangeHeaderSize + kMaxRangeData : kMaxOtherPayload;
        // Lengths are bounded before the buffer is resized, so a damaged length cannot demand a
        // huge buffer; a Range also needs room for its 12-byte header.
        if (total > end - position || length > limit || (isRange && length < kRangeHeaderSize)) {
            parsed.damage = "a record's length is impossible";
            return;
        }
        // Without verifyData only a range's header is read; its crc cannot be
        // checked then.
        const bool whole = !isRange || verifyData;
        // Without verifyData a Range costs a 20-byte read (header and range header) instead of up
        // to 1 MiB.
        const std::size_t wanted = whole ? kRecordHeaderSize + length + kRecordTrailerSize
                                         : kRecordHeaderSize + kRangeHeaderSize;
        buffer.resize(wanted);
        if (!ReadAt(journal, position, buffer.data(), wanted)) {
            parsed.damage = "a record is cut short";
            return;
        }
        if (whole) {
            const std::size_t checked = kRecordHeaderSize + length;
            // The crc covers header and payload and sits right after them, at 8 + length.
            if (LoadU32Le(buffer.data() + checked) != Crc(buffer.data(), checked)) {
                parsed.damage = "a record's checksum does not match";
                return;
            }
        }
        PayloadReader in(buffer.data() + kRecordHeaderSize, whole ? length : kRangeHeaderSize);
        // An unknown type matches no case, so decoded stays false and the record counts as damage.
        bool decoded = false;
        switch (static_cast<RecordType>(type)) {
            case RecordType::Description:
                // Only one Description is accepted, and it must come before any File, Range or
                // Commit; nothing may follow a Commit.
                decoded = !parsed.description && DecodeDescription(in, parsed);
                break;
            case RecordType::File:
                decoded = parsed.description && !parsed.commit && DecodeFile(in, parsed);
                break;
            case RecordType::Range: {
                Range range;
                // The index check short-circuits the files lookup further down, so parsed.files is
                // only indexed with a valid fileIndex.
                decoded = parsed.description && !parsed.commit && in.U32(range.fileIndex) &&
                          in.U64(range.offset) && range.fileIndex < parsed.files.size();
                // Cannot underflow: a Range shorter than its 12-byte header was rejected above.
                range.length = length - kRangeHeaderSize;
                // Where the old bytes sit in the journal, for RestoreOldBytes: a record at 8192
                // gives 8212.
                range.dataOffset = position + kRecordHeaderSize + kRangeHeaderSize;
                // Old bytes must lie inside the file's original length: with originalLength 100,
                // offset 90 and length 20 the record is rejected.
                decoded = decoded && range.offset + range.length <=
                                         parsed.files[range.fileIndex].originalLength;
                if (decoded) {
                    parsed.ranges.push_back(range);
                }
                break;
            }
            case RecordType::Commit:
                decoded = parsed.description && !parsed.commit && DecodeCommit(in, parsed);
                break;
        }
        if (!decoded) {
            parsed.damage = "a record does not fit the journal";
            return;
        }
        position += total;
    }
    // A Commit record wins; otherwise the result the slot carries is used.
    if (!parsed.commit) {
        parsed.commit = std::move(slotCommit);
    }
    if (!parsed.description) {
        parsed.damage = "it does not describe its change";
    } else if (parsed.slot->state == JournalState::Complete && !parsed.commit) {
        parsed.damage = "it is marked complete without the result of its change";
    }
}

}  // namespace

// Sums the lengths of every range of that file: ranges of 10 and 5 bytes give 15.
std::uint64_t ParsedJournal::OldBytes(std::uint32_t fileIndex) const {
    std::uint64_t total = 0;
    for (const Range& range : ranges) {
        if (range.fileIndex == fileIndex) {
            total += range.length;
        }
    }
    return total;
}

// The length is a placeholder that FinishRecord patches; each BeginRecord must be closed by its
// own FinishRecord before another record is begun.
std::size_t RecordBuffer::BeginRecord(RecordType type) {
    const std::size_t start = bytes.size();
    PutU32(static_cast<std::uint32_t>(type));
    PutU32(0);
    return start;
}

void RecordBuffer::FinishRecord(std::size_t start) {
    // With start 0 and a 20-byte payload, size is 28, so the payload is 20; appending the crc
    // makes 32.
    const std::size_t payload = bytes.size() - start - kRecordHeaderSize;
    StoreU32Le(bytes.data() + start + 4, static_cast<std::uint32_t>(payload));
    // The crc is taken after the length is patched, so it covers the final header as DecodeSlot's
    // record check expects.
    const std::uint32_t crc = Crc(bytes.data() + start, bytes.size() - start);
    PutU32(crc);
}

void RecordBuffer::PutU32(std::uint32_t value) {
    StoreU32Le(Extend(4), value);
}

void RecordBuffer::PutU64(std::uint64_t value) {
    StoreU64Le(Extend(8), value);
}

// An empty string writes only its 4-byte count; memcpy is skipped for it.
void RecordBuffer::PutString(const std::string& text) {
    PutU32(static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) {
        std::memcpy(Extend(text.size()), text.data(), text.size());
    }
}

// The pointer is valid only until the next growth of the buffer, so callers store into it at once.
std::uint8_t* RecordBuffer::Extend(std::size_t count) {
    const std::size_t at = bytes.size();
    bytes.resize(at + count);
    return bytes.data() + at;
}

// Field order must match DecodeDescription.
void AppendDescription(RecordBuffer& out, const ChangeDescription& description,
                       std::int64_t createdNs) {
    const std::size_t start = out.BeginRecord(RecordType::Description);
    out.PutU64(static_cast<std::uint64_t>(createdNs));
    // With no area, a default rectangle's fields are written with flag 0, so a reader ignores
    // them.
    const CellRectangle area = description.area.value_or(CellRectangle{});
    out.PutU32(description.area ? kFlagHasArea : 0);
    out.PutU32(static_cast<std::uint32_t>(area.minX));
    out.PutU32(static_cast<std::uint32_t>(area.minY));
    out.PutU32(static_cast<std::uint32_t>(area.Width()));
    out.PutU32(static_cast<std::uint32_t>(area.Height()));
    out.PutString(description.operation);
    out.PutString(description.summary);
    out.FinishRecord(start);
}

// index must be the file's position among the File records, since DecodeFile accepts them only in
// order.
void AppendFile(RecordBuffer& out, std::uint32_t index, const FileEntry& file) {
    const std::size_t start = out.BeginRecord(RecordType::File);
    out.PutU32(index);
    out.PutU64(file.identity.device);
    out.PutU64(file.identity.inode);
    out.PutU64(file.originalLength);
    out.PutString(file.path);
    out.FinishRecord(start);
}

void AppendCommit(RecordBuffer& out, const Commit& commit) {
    const std::size_t start = out.BeginRecord(RecordType::Commit);
    PutCommitPayload(out, commit);
    out.FinishRecord(start);
}

void WriteSlot(BinaryFile& journal, int index, const Slot& slot, const Commit* commit) {
    RecordBuffer payload;
    if (commit != nullptr) {
        PutCommitPayload(payload, *commit);
    }
    const std::size_t payloadBytes = payload.Size();
    // A slot takes 40 bytes and the payload's crc 4, leaving 4052 for the payload: 12 + 12 per
    // file, so at most 336 files fit.
    if (kSlotSize + payloadBytes + kRecordTrailerSize > kSlotPageBytes) {
        throw std::length_error("the change's result does not fit the journal's state slot");
    }
    // Either the bare 40-byte slot, or slot, payload and crc in one buffer, so one Write lays down
    // all of it.
    std::vector<std::uint8_t> bytes(kSlotSize + (payloadBytes > 0 ? payloadBytes + 4 : 0));
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    StoreU32Le(bytes.data() + 8, kFormatVersion);
    StoreU32Le(bytes.data() + 12, static_cast<std::uint32_t>(slot.state));
    StoreU64Le(bytes.data() + 16, slot.sequence);
    StoreU64Le(bytes.data() + 24, slot.sealedEnd);
    StoreU32Le(bytes.data() + kSlotCommitLengthOffset, static_cast<std::uint32_t>(payloadBytes));
    // The slot crc also covers the commit length at offset 32, so a damaged length fails the slot
    // itself.
    StoreU32Le(bytes.data() + kSlotCrcOffset, Crc(bytes.data(), kSlotCrcOffset));
    if (payloadBytes > 0) {
        std::memcpy(bytes.data() + kSlotSize, payload.Data(), payloadBytes);
        StoreU32Le(bytes.data() + kSlotSize + payloadBytes,
                   Crc(bytes.data() + kSlotSize, payloadBytes));
    }
    // Nothing here syncs; the caller's Sync makes the slot durable.
    journal.Seek(static_cast<std::int64_t>(kSlotOffsets[index]));
    journal.Write(bytes.data(), bytes.size());
}

JournalHead ReadJournalHead(BinaryFile& journal) {
    JournalHead head;
    // A slot that cannot be read whole is skipped, leaving the other to decide.
    for (int index = 0; index < 2; ++index) {
        std::uint8_t bytes[kSlotSize];
        if (!ReadAt(journal, kSlotOffsets[index], bytes, sizeof bytes)) {
            continue;
        }
        std::optional<Slot> slot = DecodeSlot(bytes);
        std::optional<Commit> commit;
        const std::uint32_t commitBytes = LoadU32Le(bytes + kSlotCommitLengthOffset);
        if (slot && commitBytes > 0) {
            // The result the slot carries, whole, or the slot does not count.
            std::vector<std::uint8_t> payload(std::size_t{commitBytes} + kRecordTrailerSize);
            commit.emplace();
            PayloadReader in(payload.data(), commitBytes);
            // A payload that would spill past the slot's page, a short read, a crc mismatch or a
            // malformed payload discards the whole slot, not just its commit.
            if (kSlotSize + payload.size() > kSlotPageBytes ||
                !ReadAt(journal, kSlotOffsets[index] + kSlotSize, payload.data(), payload.size()) ||
                LoadU32Le(payload.data() + commitBytes) != Crc(payload.data(), commitBytes) ||
                !DecodeCommitPayload(in, *commit)) {
                slot.reset();
            }
        }
        // The higher sequence wins; on a tie the slot at 0, read first, stays because the test is
        // strict.
        if (slot && (!head.slot || slot->sequence > head.slot->sequence)) {
            head.commit = std::move(commit);
            head.slot = slot;
            head.slotIndex = index;
        }
    }
    return head;
}

ParsedJournal ReadJournal(BinaryFile& journal, bool verifyData) {
    ParsedJournal parsed;
    parsed.path = journal.FullPath();
    parsed.size = journal.Length();
    JournalHead head = ReadJournalHead(journal);
    parsed.slot = head.slot;
    parsed.slotIndex = head.slotIndex;
    if (!parsed.slot) {
        parsed.damage = "its state cannot be read";
    } else if (parsed.slot->sealedEnd < kRecordsStart || parsed.slot->sealedEnd > parsed.size) {
        parsed.damage = "it is shorter than its state says";
    } else {
        ReadRecords(journal, parsed, verifyData, std::move(head.commit));
        // A commit taken from the slot was not matched against the File records in ReadRecords, so
        // the count is checked here.
        if (parsed.Intact() && parsed.commit &&
            parsed.commit->files.size() != parsed.files.size()) {
            parsed.damage = "its result does not fit its files";
        }
    }
    return parsed;
}

// Example: ranges (0,10) and (50,10), original 100, new 120 give the crc of bytes 0–10, 50–60 and
// 100–120; with new 55 only 0–10 and 50–55 count.
std::uint32_t NewBytesCrc(BinaryFile& file,
                          const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                          std::uint64_t originalLength, std::uint64_t newLength) {
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> buffer;
    const auto add = [&](std::uint64_t offset, std::uint64_t length) {
        const std::uint64_t stop = std::min(offset + length, newLength);
        while (offset < stop) {
            // Reads at most 1 MiB at a time, so the buffer stays bounded however long a range is.
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(stop - offset, kMaxRangeData));
            buffer.resize(step);
            if (!ReadAt(file, offset, buffer.data(), step)) {
                // The file is shorter than newLength: the crc cannot match.
                crc = ~crc;
                return;
            }
            crc = Crc(crc, buffer.data(), step);
            offset += step;
        }
    };
    for (const auto& [offset, length] : ranges) {
        add(offset, length);
    }
    if (newLength > originalLength) {
        add(originalLength, newLength - originalLength);
    }
    return crc;
}

// Only neighbours in journal order are merged: (0,1 MiB) followed by (1 MiB,500) becomes (0,1
// MiB+500). The same bytes are read in the same order, so NewBytesCrc gives the same result with
// fewer reads.
std::vector<std::pair<std::uint64_t, std::uint64_t>> RangesOf(const ParsedJournal& parsed,
                                                              std::uint32_t fileIndex) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const Range& range : parsed.ranges) {
        if (range.fileIndex != fileIndex) {
            continue;
        }
        if (!ranges.empty() && ranges.back().first + ranges.back().second == range.offset) {
            ranges.back().second += range.length;
        } else {
            ranges.emplace_back(range.offset, range.length);
        }
    }
    return ranges;
}

void RestoreOldBytes(BinaryFile& journal, const ParsedJournal& parsed,
                     const std::vector<BinaryFile*>& files,
                     const std::function<void(std::uint64_t done, std::uint64_t total)>& progress) {
    std::vector<std::uint8_t> buffer;
    std::uint64_t total = 0;
    // The total is summed first, so progress can report done out of total from the first range.
    for (const Range& range : parsed.ranges) {
        total += range.length;
    }
    std::uint64_t done = 0;
    for (const Range& range : parsed.ranges) {
        // ReadRecords caps a range at 1 MiB, so the cast and the buffer stay bounded.
        const std::size_t length = static_cast<std::size_t>(range.length);
        buffer.resize(length);
        if (!ReadAt(journal, range.dataOffset, buffer.data(), length)) {
            throw FileException(FileErrorCause::EndOfFile, journal.FullPath());
        }
        // files must be indexed like parsed.files; ReadRecords already checked fileIndex against
        // that count.
        BinaryFile& file = *files[range.fileIndex];
        file.Seek(static_cast<std::int64_t>(range.offset));
        file.Write(buffer.data(), length);
        done += range.length;
        if (progress) {
            progress(done, total);
        }
    }
    // Truncating after all writes cuts off whatever the change appended past the original length;
    // each file is synced before returning.
    for (std::size_t index = 0; index < files.size(); ++index) {
        files[index]->Truncate(parsed.files[index].originalLength);
        files[index]->Sync();
    }
}

// Measured from the system clock's epoch, the same scale as createdNs and committedNs.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace kestrel::journal
