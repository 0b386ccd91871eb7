#include "operations/freeze/item_file_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "io/binary_file.h"
#include "io/file_bytes.h"
#include "io/file_exception.h"

namespace kestrel {

namespace {

constexpr std::string_view kWorldItemSection = "SECTION WORLDITEM";
constexpr int kLowestAltitude = -128;
constexpr int kHighestAltitude = 127;
constexpr long long kLargestField = 0xFFFF;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseValue(std::string_view text, long long& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = negative ? -value : value;
    return true;
}

bool KeyIs(std::string_view key, std::string_view wanted) {
    if (key.size() != wanted.size()) {
        return false;
    }
    for (std::size_t k = 0; k < key.size(); ++k) {
        const char c = key[k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != wanted[k]) {
            return false;
        }
    }
    return true;
}

// A line of the script that cannot be read: its number, counted from the
// first line the parser was fed, and the problem.
struct ScriptLineFailure {
    std::size_t line;
    std::string problem;
};

// Reads a world-item script line by line, in as many pieces as it comes in.
// Throws ScriptLineFailure.
class WorldItemScriptParser {
public:
    explicit WorldItemScriptParser(ItemFile& file) : file(file) {}

    // Takes whole lines of text; the last may lack its '\n' only at the end
    // of the file.
    void Feed(std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            Line(Trim(text.substr(0, end)));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
    }

    // The end of the text, or of text that a SECTION line follows: an item
    // still open has no closing '}'.
    void Finish() {
        if (inWorldItem) {
            Fail(sectionLine, "the item's section has no closing '}'");
        }
    }

    // Takes over where after, fed the text that followed this parser's
    // (beginning with a SECTION line, with this parser Finished), left off:
    // its items follow, its lines count on from this parser's.
    void Continue(WorldItemScriptParser&& after) {
        file.items.insert(file.items.end(), after.file.items.begin(), after.file.items.end());
        file.inContainers += after.file.inContainers;
        const std::size_t lines = lineNumber;
        *this = after;
        lineNumber += lines;
        sectionLine += lines;
    }

    std::size_t Lines() const { return lineNumber; }

private:
    WorldItemScriptParser& operator=(const WorldItemScriptParser& other) {
        lineNumber = other.lineNumber;
        sectionLine = other.sectionLine;
        inWorldItem = other.inWorldItem;
        hasId = other.hasId, hasX = other.hasX, hasY = other.hasY, hasZ = other.hasZ;
        id = other.id, x = other.x, y = other.y, z = other.z;
        color = other.color, container = other.container;
        return *this;
    }

    [[noreturn]] void Fail(std::size_t line, const std::string& problem) const {
        throw ScriptLineFailure{line, problem};
    }

    void Line(std::string_view line) {
        ++lineNumber;
        if (line.empty() || line == "{") {
            return;
        }
        if (line.starts_with("SECTION")) {
            if (inWorldItem) {
                Fail(sectionLine, "the item's section has no closing '}'");
            }
            inWorldItem = line.starts_with(kWorldItemSection);
            sectionLine = lineNumber;
            hasId = hasX = hasY = hasZ = false;
            color = 0;
            container = -1;
            return;
        }
        if (line == "}") {
            if (inWorldItem) {
                EndItem();
            }
            inWorldItem = false;
            return;
        }
        if (!inWorldItem) {
            return;
        }
        std::size_t space = 0;
        while (space < line.size() && line[space] != ' ' && line[space] != '\t') {
            ++space;
        }
        const std::string_view key = line.substr(0, space);
        const std::string_view valueText = Trim(line.substr(space));
        long long* target = KeyIs(key, "ID")      ? &id
                            : KeyIs(key, "X")     ? &x
                            : KeyIs(key, "Y")     ? &y
                            : KeyIs(key, "Z")     ? &z
                            : KeyIs(key, "COLOR") ? &color
                            : KeyIs(key, "CONT")  ? &container
                                                  : nullptr;
        if (target == nullptr) {
            return;
        }
        long long value = 0;
        if (!ParseValue(valueText, value) || value < -2147483648LL || value > 4294967295LL) {
            Fail(lineNumber, std::string(key) + " '" + std::string(valueText) + "' is not a number");
        }
        if ((target == &id || target == &color) && (value < 0 || value > kLargestField)) {
            Fail(lineNumber,
                 std::string(key) + " " + std::string(valueText) + " lies outside 0 to 0xFFFF");
        }
        if (target == &z && (value < kLowestAltitude || value > kHighestAltitude)) {
            Fail(lineNumber,
                 "Z " + std::string(valueText) + " lies outside a static's altitudes, -128 to 127");
        }
        if ((target == &x || target == &y) && value > 2147483647LL) {
            Fail(lineNumber, std::string(key) + " " + std::string(valueText) + " is too large");
        }
        *target = value;
        hasId = hasId || target == &id;
        hasX = hasX || target == &x;
        hasY = hasY || target == &y;
        hasZ = hasZ || target == &z;
    }

    void EndItem() {
        const char* missing = !hasId ? "ID" : !hasX ? "X" : !hasY ? "Y" : !hasZ ? "Z" : nullptr;
        if (missing != nullptr) {
            Fail(sectionLine, std::string("the item has no ") + missing);
        }
        if (container != -1) {
            ++file.inContainers;
            return;
        }
        file.items.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(z),
                              static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(color)});
    }

    ItemFile& file;
    std::size_t lineNumber = 0;
    std::size_t sectionLine = 0;  // the SECTION line of the item being read
    bool inWorldItem = false;
    bool hasId = false, hasX = false, hasY = false, hasZ = false;
    long long id = 0, x = 0, y = 0, z = 0, color = 0, container = -1;
};

// A world-item section takes about this many bytes: the guess that sizes
// the list of items before reading.
constexpr std::uint64_t kSectionBytesGuess = 96;
constexpr std::size_t kReadPieceBytes = std::size_t{8} << 20;
// Text shorter than this is parsed at once, without a helper thread.
constexpr std::size_t kSmallestSplitBytes = std::size_t{1} << 20;

ItemFileError LineError(const std::string& fileName, const ScriptLineFailure& failure) {
    return ItemFileError(fileName + ", line " + std::to_string(failure.line) + ": " +
                         failure.problem);
}

// Where text (whole lines) can be cut in two near its middle: the start of a
// line that begins with SECTION, after which parsing can start afresh. npos
// when there is none in its second half.
std::size_t SectionStartNearMiddle(std::string_view text) {
    constexpr std::string_view kLineStart = "\nSECTION";
    const std::size_t found = text.find(kLineStart, text.size() / 2);
    return found == std::string_view::npos ? found : found + 1;
}

// Feeds text (whole lines) to parser, its second half, from a SECTION line,
// parsed at the same time on a helper thread: the script's parse is what a
// freeze spends most of its time on. Throws ScriptLineFailure with the line
// counted as parser counts them.
void FeedInTwo(WorldItemScriptParser& parser, std::string_view text) {
    const std::size_t cut =
        text.size() < kSmallestSplitBytes ? std::string_view::npos : SectionStartNearMiddle(text);
    if (cut == std::string_view::npos) {
        parser.Feed(text);
        return;
    }
    ItemFile secondItems;
    secondItems.items.reserve(static_cast<std::size_t>((text.size() - cut) / kSectionBytesGuess));
    WorldItemScriptParser second(secondItems);
    std::optional<ScriptLineFailure> secondFailure;
    std::exception_ptr secondError;
    std::thread helper([&] {
        try {
            second.Feed(text.substr(cut));
        } catch (const ScriptLineFailure& failure) {
            secondFailure = failure;
        } catch (...) {
            secondError = std::current_exception();
        }
    });
    try {
        parser.Feed(text.substr(0, cut));
        parser.Finish();  // a SECTION line follows
    } catch (...) {
        helper.join();
        throw;  // the first failure in the file is the one to report
    }
    helper.join();
    if (secondFailure) {
        throw ScriptLineFailure{parser.Lines() + secondFailure->line, secondFailure->problem};
    }
    if (secondError) {
        std::rethrow_exception(secondError);
    }
    parser.Continue(std::move(second));
}

}  // namespace

ItemFile ParseWorldItemScript(std::string_view text, const std::string& fileName) {
    ItemFile file;
    WorldItemScriptParser parser(file);
    try {
        FeedInTwo(parser, text);
        parser.Finish();
    } catch (const ScriptLineFailure& failure) {
        throw LineError(fileName, failure);
    }
    return file;
}

ItemsFormat ItemFileFormat(const std::filesystem::path& path,
                           const std::optional<ItemsFormat>& format) {
    if (format) {
        return *format;
    }
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cfg" ? ItemsFormat::Decoration : ItemsFormat::WorldItemScript;
}

ItemFile ReadItemFile(const std::filesystem::path& path, const std::optional<ItemsFormat>& format) {
    const std::string name = path.filename().string();
    ItemFile file;
    try {
        if (ItemFileFormat(path, format) == ItemsFormat::WorldItemScript) {
            // Read in pieces and parsed as they come: a whole map's script
            // is hundreds of megabytes.
            BinaryFile input;
            if (!input.Open(path.string(), BinaryFile::Mode::ReadOnlyShared)) {
                throw ItemFileError("Cannot open " + path.string() + ": " +
                                    std::generic_category().message(input.OpenError()));
            }
            file.items.reserve(static_cast<std::size_t>(input.Length() / kSectionBytesGuess));
            WorldItemScriptParser parser(file);
            std::vector<char> buffer(kReadPieceBytes);
            std::size_t held = 0;  // bytes of an unfinished line at the front
            while (true) {
                const std::size_t got = input.Read(buffer.data() + held, buffer.size() - held);
                const std::size_t filled = held + got;
                if (got == 0) {
                    FeedInTwo(parser, std::string_view(buffer.data(), filled));
                    break;
                }
                const std::string_view text(buffer.data(), filled);
                const std::size_t lastEnd = text.rfind('\n');
                if (lastEnd == std::string_view::npos) {
                    if (filled == buffer.size()) {
                        buffer.resize(buffer.size() * 2);  // a line longer than a piece
                    }
                    held = filled;
                    continue;
                }
                FeedInTwo(parser, text.substr(0, lastEnd + 1));
                held = filled - (lastEnd + 1);
                std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(lastEnd + 1),
                          buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
            }
            parser.Finish();
            return file;
        }
        const LargeVector<std::uint8_t> bytes = ReadLargeFileBytes(path.string());
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::vector<DecorationItem> items =
            ParseDecorationFile(text, name, /*staticAltitudes=*/true);
        file.items.assign(items.begin(), items.end());
    } catch (const ScriptLineFailure& failure) {
        throw LineError(name, failure);
    } catch (const FileException& failure) {
        throw ItemFileError(failure.what());
    } catch (const DecorationFileError& failure) {
        throw ItemFileError(failure.what());
    }
    return file;
}

}  // namespace kestrel
