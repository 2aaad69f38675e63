#pragma once
// A DFXML document (fiwalk's, or an acquisition record) read with expat into a plain tree, for
// the tests to hold one against the other: elements by their local names, namespaces kept apart.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qivtest {

struct XmlElement {
    std::string Namespace;
    std::string Name; // without its namespace
    std::map<std::string, std::string> Attributes;
    std::string Text; // the character data directly inside it
    std::vector<std::unique_ptr<XmlElement>> Children;

    // The first child of that name (in any namespace), or nullptr.
    const XmlElement* Child(const std::string& name) const;
    std::vector<const XmlElement*> All(const std::string& name) const;
    // Child(name)'s text, "" when there is none.
    std::string TextOf(const std::string& name) const;
};

// The root element; nullptr when the text is not well-formed XML, with expat's reason in `why`.
std::unique_ptr<XmlElement> ParseXml(const std::string& text, std::string& why);

// A fileobject as both writers give it: the facts held against each other.
struct DfxmlFile {
    std::string Path;
    std::string NameType; // "r", "d"
    bool Allocated = true;
    long long Size = 0;
    std::string Modified; // mtime's text
    std::string Runs;     // "file_offset:img_offset:len ..." of every byte_run
    std::string Md5;
    bool operator<(const DfxmlFile& other) const { return Path < other.Path; }
};

// Every fileobject of the document's volume, in the order given.
std::vector<DfxmlFile> DfxmlFiles(const XmlElement& root);

} // namespace qivtest
