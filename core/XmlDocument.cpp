/*
 * Wraps a pugixml document with a three-node cursor: `level_` is the parent being walked,
 * `current_` the element on it, and `child_` a child of `current_`. The writing calls (SetDoc,
 * AddElem, AddAttrib, IntoElem and OutOfElem) and the reading calls (Load, FindElem, FindChildElem
 * and the getters) move this one cursor, and every load resets it to the top level with nothing
 * current. Text serializes through CrLfWriter, and Save writes that text in binary mode.
 */
#include "XmlDocument.h"

#include <fstream>
#include <sstream>

#include "platform/FileText.h"

namespace {
// pugixml ends lines with LF; the files end them with CR LF.
class CrLfWriter : public pugi::xml_writer {
public:
    // A CR is pushed before every LF, so "a\nb" comes out as "a\r\nb".
    void write(const void* data, size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] == '\n')
                text.push_back('\r');
            text.push_back(bytes[i]);
        }
    }
    std::string text;
};

// parse_declaration keeps a parsed declaration as a node, so Text() still writes it even though
// format_no_declaration stops pugixml from adding one of its own.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_declaration;

bool NameMatches(const pugi::xml_node& node, const std::string& name) {
    // An empty name matches any element, and non-element nodes such as text, comments or the
    // declaration never match, so searches skip them.
    return node.type() == pugi::node_element && (name.empty() || name == node.name());
}
} // namespace

XmlDocument::XmlDocument() {
    ResetPos();
}

bool XmlDocument::SetDoc(const std::string& text) {
    document_.reset();
    ResetPos();
    // Empty text leaves an empty document and counts as success.
    if (text.empty())
        return true;
    const pugi::xml_parse_result result = document_.load_buffer(text.data(), text.size(), ParseOptions);
    // A declaration alone is a good start: the elements come next.
    return result || result.status == pugi::status_no_document_element;
}

bool XmlDocument::AddElem(const std::string& name, const std::string& text) {
    if (name.empty())
        return false;
    pugi::xml_node added =
        current_ ? level_.insert_child_after(pugi::node_element, current_) : level_.append_child(pugi::node_element);
    if (!added)
        return false;
    added.set_name(name.c_str());
    if (!text.empty())
        added.text().set(text.c_str());
    current_ = added;
    child_ = pugi::xml_node();
    return true;
}

bool XmlDocument::AddAttrib(const std::string& name, long long value) {
    if (!current_ || name.empty())
        return false;
    // An existing attribute of that name is reused, so a second call overwrites its value instead
    // of adding a duplicate.
    pugi::xml_attribute attribute = current_.attribute(name.c_str());
    if (!attribute)
        attribute = current_.append_attribute(name.c_str());
    return attribute.set_value(value);
}

bool XmlDocument::IntoElem() {
    if (!current_)
        return false;
    level_ = current_;
    // If no child was found, `current_` becomes null, so FindElem then starts at the first child
    // and AddElem appends.
    current_ = child_;
    child_ = pugi::xml_node();
    return true;
}

bool XmlDocument::OutOfElem() {
    if (level_ == document_)
        return false;
    // The element being left becomes the current child, so a later FindChildElem continues after
    // it.
    child_ = current_;
    current_ = level_;
    level_ = level_.parent();
    return true;
}

std::string XmlDocument::Text() const {
    CrLfWriter writer;
    document_.save(writer, "", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.text;
}

bool XmlDocument::Save(const std::string& path) const {
    const std::string text = Text();
    // Binary mode keeps the stream from turning the CR LF pairs into CR CR LF on platforms that
    // translate line ends.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    // The stream is checked after close, so a failed final flush also returns false.
    return static_cast<bool>(file);
}

bool XmlDocument::Load(const std::string& path) {
    const auto text = ReadRegularFile(path, MaxXmlFileBytes);
    if (!text) {
        SetDoc({});
        return false;
    }
    return LoadText(*text);
}

bool XmlDocument::LoadText(const std::string& text) {
    document_.reset();
    ResetPos();
    // Unlike SetDoc, text holding only a declaration is refused here, and a failed parse leaves
    // the document empty.
    if (!document_.load_buffer(text.data(), text.size(), ParseOptions)) {
        document_.reset();
        return false;
    }
    return true;
}

void XmlDocument::ResetPos() {
    level_ = document_;
    current_ = pugi::xml_node();
    child_ = pugi::xml_node();
}

bool XmlDocument::FindElem(const std::string& name) {
    // The search starts after the current element, or at the level's first child when none is
    // current. A miss changes nothing.
    pugi::xml_node node = current_ ? current_.next_sibling() : level_.first_child();
    for (; node; node = node.next_sibling())
        if (NameMatches(node, name)) {
            current_ = node;
            // The old child position belonged to the previous element.
            child_ = pugi::xml_node();
            return true;
        }
    return false;
}

bool XmlDocument::FindChildElem(const std::string& name) {
    if (!current_)
        return false;
    pugi::xml_node node = child_ ? child_.next_sibling() : current_.first_child();
    for (; node; node = node.next_sibling())
        if (NameMatches(node, name)) {
            child_ = node;
            return true;
        }
    return false;
}

std::string XmlDocument::GetTagName() const {
    return current_ ? current_.name() : std::string();
}

std::string XmlDocument::GetChildData() const {
    return child_ ? child_.text().get() : std::string();
}

std::string XmlDocument::GetChildTagName() const {
    return child_ ? child_.name() : std::string();
}

std::string XmlDocument::GetAttribName(int index) const {
    if (!current_ || index < 0)
        return {};
    int i = 0;
    // Attributes are counted in document order: for a="1" b="2", index 1 gives "b", and an index
    // past the end gives an empty string.
    for (pugi::xml_attribute a = current_.first_attribute(); a; a = a.next_attribute(), ++i)
        if (i == index)
            return a.name();
    return {};
}

std::string XmlDocument::GetAttrib(const std::string& name) const {
    return current_ ? current_.attribute(name.c_str()).value() : std::string();
}
