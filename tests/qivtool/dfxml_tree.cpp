/*
 * Turns XML text into a tree of elements with expat, then reads file records out of such a tree.
 * While ParseXml runs, expat calls Start, Characters and End in document order, and all three work
 * on one Builder whose stack of open elements says where the next child or text belongs.
 * DfxmlFiles then walks the finished tree through the lookups by local name, which hand out
 * pointers into the tree, so the root must outlive them.
 */
#include "dfxml_tree.h"

#include <expat.h>

namespace qivtest {

namespace {

// Root owns the whole tree, while Open only borrows, outermost element first. The borrowed
// pointers stay valid when a Children vector grows, because that moves the unique_ptrs and not the
// elements.
struct Builder {
    std::unique_ptr<XmlElement> Root;
    std::vector<XmlElement*> Open;
};

// expat with namespaces gives "URI\x01local".
void SplitName(const char* full, std::string& space, std::string& local) {
    const std::string name = full;
    const size_t mark = name.find('\x01');
    if (mark == std::string::npos) {
        space.clear();
        local = name;
    } else {
        space = name.substr(0, mark);
        local = name.substr(mark + 1);
    }
}

void Start(void* data, const char* name, const char** attributes) {
    Builder& builder = *static_cast<Builder*>(data);
    auto element = std::make_unique<XmlElement>();
    SplitName(name, element->Namespace, element->Name);
    for (const char** at = attributes; at[0] != nullptr; at += 2) {
        std::string space;
        std::string local;
        SplitName(at[0], space, local);
        element->Attributes[local] = at[1];
    }
    // Taken before the move below empties `element`; the stack needs the address afterwards.
    XmlElement* raw = element.get();
    if (builder.Open.empty()) {
        builder.Root = std::move(element);
    } else {
        builder.Open.back()->Children.push_back(std::move(element));
    }
    builder.Open.push_back(raw);
}

void End(void* data, const char*) {
    static_cast<Builder*>(data)->Open.pop_back();
}

// expat may deliver one stretch of text in several calls, and the text is not null-terminated, so
// each piece is appended by its length. Text on both sides of a child runs together: a<b/>c gives
// "ac".
void Characters(void* data, const char* text, int length) {
    Builder& builder = *static_cast<Builder*>(data);
    if (!builder.Open.empty()) {
        builder.Open.back()->Text.append(text, static_cast<size_t>(length));
    }
}

} // namespace

const XmlElement* XmlElement::Child(const std::string& name) const {
    for (const auto& child : Children) {
        if (child->Name == name) {
            return child.get();
        }
    }
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::All(const std::string& name) const {
    std::vector<const XmlElement*> found;
    for (const auto& child : Children) {
        if (child->Name == name) {
            found.push_back(child.get());
        }
    }
    return found;
}

std::string XmlElement::TextOf(const std::string& name) const {
    const XmlElement* child = Child(name);
    return child != nullptr ? child->Text : std::string();
}

std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string& why) {
    Builder builder;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    const bool parsed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    // The reason and line must be fetched before the parser is freed. A tree built up to the error
    // is dropped with the builder.
    if (!parsed) {
        why = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return parsed ? std::move(builder.Root) : nullptr;
}

std::vector<DfxmlFile> DfxmlFiles(const XmlElement& root) {
    std::vector<DfxmlFile> files;
    const XmlElement* volume = root.Child("volume");
    if (volume == nullptr) {
        return files;
    }
    for (const XmlElement* object : volume->All("fileobject")) {
        DfxmlFile file;
        file.Path = object->TextOf("filename");
        file.NameType = object->TextOf("name_type");
        // The mere presence of an unalloc element decides this; its text is not looked at.
        file.Allocated = object->Child("unalloc") == nullptr;
        // The leading zero makes a missing or empty filesize parse as 0, and leaves "1536" as
        // 1536, since stoll reads base 10 by default.
        file.Size = std::stoll("0" + object->TextOf("filesize"));
        file.Modified = object->TextOf("mtime");
        if (const XmlElement* runs = object->Child("byte_runs"); runs != nullptr) {
            for (const XmlElement* run : runs->All("byte_run")) {
                const auto value = [&](const char* key) {
                    const auto found = run->Attributes.find(key);
                    return found != run->Attributes.end() ? found->second : std::string("?");
                };
                // Two runs come out as, say, "0:16896:512 512:17920:512", with "?" in place of an
                // absent attribute.
                file.Runs += (file.Runs.empty() ? "" : " ") + value("file_offset") + ":" +
                             value("img_offset") + ":" + value("len");
            }
        }
        for (const XmlElement* digest : object->All("hashdigest")) {
            if (digest->Attributes.count("type") != 0 && digest->Attributes.at("type") == "md5") {
                file.Md5 = digest->Text;
            }
        }
        files.push_back(file);
    }
    return files;
}

} // namespace qivtest
