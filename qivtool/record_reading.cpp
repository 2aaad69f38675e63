// An acquisition record read back with expat, for info.
#include "qivtool/record_reading.h"

#include "convert/acquisition_record.h"
#include "convert/record_of_image.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expat.h>
#include <string_view>
#include <vector>

namespace {

// Far more than the record of the largest disk a header count allows takes.
constexpr int64_t MostRecordBytes = int64_t{512} << 20;
// The deepest path that Start looks for has four elements; the limit keeps Path from growing with
// a file that nests without end.
constexpr size_t MostDepth = 64;

// The state that the expat callbacks share, handed to them as user data. Text points into Record
// or is null, and while it is null character data is dropped.
struct Reader {
    RecordReading& Record;
    std::vector<std::string> Path; // local names of the open elements, the namespace before
    std::string* Text = nullptr;   // where the text of the open element goes
    bool RootSeen = false;
    bool Stop = false;
    std::string Why;
    XML_Parser Parser = nullptr;
    explicit Reader(RecordReading& record) : Record(record) {}

    void Fail(const std::string& why) {
        // The first reason is kept, since a callback may still come after the stop. XML_FALSE
        // makes the stop final: XML_Parse then returns an error, and ReadRecordOf reports Why in
        // place of expat's own message.
        if (!Stop) {
            Stop = true;
            Why = why;
            XML_StopParser(Parser, XML_FALSE);
        }
    }
};

// expat gives "namespace\x01local".
std::string_view Local(const char* name, std::string_view& space) {
    // Both results are views into `name` and last no longer than it does. "urn:x\x01source" gives
    // the space "urn:x" and the local name "source"; a name without the mark has an empty space.
    const std::string_view full = name;
    const size_t mark = full.find('\x01');
    if (mark == std::string_view::npos) {
        space = std::string_view();
        return full;
    }
    space = full.substr(0, mark);
    return full.substr(mark + 1);
}

const char* Attribute(const char** attributes, const char* wanted) {
    // expat passes names and values by turns and ends the list with a null pointer, hence the step
    // of 2. The attribute's namespace is ignored.
    for (const char** at = attributes; at[0] != nullptr; at += 2) {
        std::string_view space;
        if (Local(at[0], space) == wanted) {
            return at[1];
        }
    }
    return nullptr;
}

void Take(std::string& into, const char* value) {
    // An attribute that is absent and one that is empty both end as an empty string.
    into = value != nullptr ? value : "";
}

bool Under(const Reader& reader, std::initializer_list<const char*> path) {
    // The whole path from the root must match, so a "version" under any element but dfxml/creator
    // is not taken for the program's.
    if (reader.Path.size() != path.size()) {
        return false;
    }
    size_t i = 0;
    for (const char* name : path) {
        if (reader.Path[i++] != name) {
            return false;
        }
    }
    return true;
}

void Start(void* data, const char* name, const char** attributes) {
    Reader& reader = *static_cast<Reader*>(data);
    std::string_view space;
    const std::string_view local = Local(name, space);
    if (!reader.RootSeen) {
        reader.RootSeen = true;
        // Only the root's namespace is tested; below it, elements are matched by local name alone.
        if (local != "dfxml" || space != RecordDfxmlNamespace) {
            reader.Fail("not a DFXML document");
            return;
        }
    }
    if (reader.Path.size() >= MostDepth) {
        reader.Fail("its elements nest too deep");
        // Leaving without adding to Path is harmless, as Fail has stopped the parser for good.
        return;
    }
    reader.Path.emplace_back(local);
    // A child element ends the taking of its parent's text, and End does not resume it: "ab<x/>cd"
    // inside program leaves Program as "ab".
    reader.Text = nullptr;
    RecordReading& record = reader.Record;
    if (Under(reader, {"dfxml", "creator", "program"})) {
        reader.Text = &record.Program;
    } else if (Under(reader, {"dfxml", "creator", "version"})) {
        reader.Text = &record.Version;
    } else if (Under(reader, {"dfxml", "creator", "execution_environment", "start_time"})) {
        reader.Text = &record.Started;
    } else if (Under(reader, {"dfxml", "creator", "execution_environment", "end_time"})) {
        reader.Text = &record.Ended;
    } else if (Under(reader, {"dfxml", "source", "whole"})) {
        reader.Text = &record.Whole;
    } else if (Under(reader, {"dfxml", "source", "hashdigest"})) {
        const char* type = Attribute(attributes, "type");
        const std::string_view kind = type != nullptr ? type : "";
        // The kind must match in lower case exactly; the text of any other digest is ignored.
        reader.Text = kind == "md5"      ? &record.Md5
                      : kind == "sha1"   ? &record.Sha1
                      : kind == "sha256" ? &record.Sha256
                                         : nullptr;
    } else if (Under(reader, {"dfxml", "source", "drive"})) {
        Take(record.DrivePath, Attribute(attributes, "path"));
        Take(record.DriveKind, Attribute(attributes, "kind"));
        Take(record.DriveType, Attribute(attributes, "drive_type"));
        Take(record.WriteProtected, Attribute(attributes, "write_protected"));
        Take(record.Vendor, Attribute(attributes, "vendor"));
        Take(record.Model, Attribute(attributes, "model"));
        Take(record.Backing, Attribute(attributes, "backing_file"));
    } else if (Under(reader, {"dfxml", "source", "geometry"})) {
        Take(record.Sectors, Attribute(attributes, "sectors"));
        Take(record.SectorsPerTrack, Attribute(attributes, "sectors_per_track"));
        Take(record.Heads, Attribute(attributes, "heads"));
        Take(record.GeometryFrom, Attribute(attributes, "from"));
    } else if (Under(reader, {"dfxml", "volume", "fileobject"})) {
        ++record.Files;
    }
    if (reader.Text != nullptr) {
        // An element that comes twice starts afresh, so the later one wins instead of being joined
        // to the first.
        reader.Text->clear();
    }
}

void End(void* data, const char*) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!reader.Path.empty()) {
        reader.Path.pop_back();
    }
    reader.Text = nullptr;
}

// expat may deliver one text in several pieces, so each is appended. The size is tested before the
// piece is added: at 4000 bytes a piece of 300 still goes in, and what follows is dropped.
void Characters(void* data, const char* text, int length) {
    Reader& reader = *static_cast<Reader*>(data);
    // No field of the record is long; a text that is, is no field of it.
    if (reader.Text != nullptr && reader.Text->size() < 4096) {
        reader.Text->append(text, static_cast<size_t>(length));
    }
}

// A document type declaration may define entities: a record has none, and takes none.
void Doctype(void* data, const char*, const char*, const char*, int) {
    static_cast<Reader*>(data)->Fail("it declares a document type, which no record has");
}

} // namespace

bool ReadRecordOf(const std::string& imageName, RecordReading& record) {
    // Nothing from an earlier reading stays. Fields read before a failure are kept beside Problem,
    // so a caller must look at Problem first.
    record = RecordReading{};
    char name[FileNameCapacity];
    if (!RecordNameOf(imageName.c_str(), name, sizeof name) || !FileNameExists(name)) {
        return false;
    }
    record.Name = name;
    FileHandle file;
    int64_t length = 0;
    if (FileOpenForReading(file, name, false) != 0 || FileLength(file, length) != 0) {
        record.Problem = ErrorText(file.Error != 0 ? file.Error : EIO);
        FileClose(file);
        return true;
    }
    if (length > MostRecordBytes) {
        record.Problem = "larger than any record";
        FileClose(file);
        return true;
    }
    Reader reader(record);
    // The character 01 is not allowed in XML 1.0, so it cannot occur in a name or namespace, and
    // Local can split at it without doubt.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    reader.Parser = parser;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    XML_SetStartDoctypeDeclHandler(parser, Doctype);
    std::vector<uint8_t> buffer(65536);
    int64_t offset = 0;
    bool parsed = true;
    for (;;) {
        size_t got = 0;
        // Read up to the length measured: 100 only says the file ends before a whole buffer.
        const size_t wanted = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(buffer.size()), length - offset));
        // With nothing left to read the call is skipped and `got` stays 0, which ends the loop. A
        // file that grows meanwhile is read only to the length measured, and one that shrinks ends
        // the loop early.
        if (wanted > 0 && FileReadAt(file, offset, buffer.data(), wanted, got) != 0) {
            record.Problem = ErrorText(file.Error != 0 ? file.Error : EIO);
            parsed = false;
            break;
        }
        offset += static_cast<int64_t>(got);
        // The last call to expat carries no bytes and only says that the document is over, which
        // is when an element left open is found. A file of 100000 bytes goes in as 65536, 34464
        // and 0.
        const bool last = got == 0;
        if (XML_Parse(parser, reinterpret_cast<const char*>(buffer.data()), static_cast<int>(got),
                      last ? 1 : 0) != XML_STATUS_OK) {
            parsed = false;
            if (reader.Stop) {
                record.Problem = reader.Why;
            } else {
                // The message must be built before XML_ParserFree, because the error code and the
                // line number come from the parser.
                record.Problem = std::string("not well-formed XML: ") +
                                 XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                                 std::to_string(XML_GetCurrentLineNumber(parser));
            }
            break;
        }
        if (last) {
            break;
        }
    }
    XML_ParserFree(parser);
    FileClose(file);
    // A reading that broke off often has no digest either; `parsed` keeps this message from
    // replacing the real reason.
    if (parsed && record.Sha256.empty()) {
        record.Problem = "it gives no digest of the disk";
    }
    return true;
}
