#pragma once
// The XML reader and writer of the parameter and dictionary files, with the few operations they
// use. A position has three parts: the level (the parent whose children are walked), the current
// element on that level and the current child of that element; searches go forward from the
// position only and never wrap, and a search that finds nothing leaves the position as it was.
// Output: the declaration the document was started with, then one element a line, each line
// ending in CR LF, no indentation; a document may hold several top-level elements.
#include <string>

#include <pugixml.hpp>

class XmlDocument {
public:
    XmlDocument();

    // Writing.
    // Starts a document from a text (normally the declaration); false when the text is not XML.
    bool SetDoc(const std::string& text);
    // Adds an element after the current one on the current level (text may be empty); it becomes
    // the current element.
    bool AddElem(const std::string& name, const std::string& text = {});
    // Sets an integer attribute of the current element.
    bool AddAttrib(const std::string& name, long long value);
    // The current element's children become the level (the current child, if any, the current
    // element); OutOfElem goes back.
    bool IntoElem();
    bool OutOfElem();
    // The document as written to a file.
    std::string Text() const;
    // Writes Text() to the path (replacing a file); false when the file cannot be written whole.
    bool Save(const std::string& path) const;

    // Reading.
    // Loads a file; false when it cannot be read or is not XML (the document is then empty).
    bool Load(const std::string& path);
    bool LoadText(const std::string& text);
    // Back to the document's start: the top level, no current element.
    void ResetPos();
    // The next element on the current level after the current one (of this name, or any).
    bool FindElem(const std::string& name = {});
    // The next child of the current element after the current child (of this name, or any).
    bool FindChildElem(const std::string& name = {});
    std::string GetTagName() const;
    // Text of the current child.
    std::string GetChildData() const;
    // Tag name of the current child.
    std::string GetChildTagName() const;
    // Name and value of the current element's attribute by position, or by name.
    std::string GetAttribName(int index) const;
    std::string GetAttrib(const std::string& name) const;

private:
    pugi::xml_document document_;
    pugi::xml_node level_;
    pugi::xml_node current_;
    pugi::xml_node child_;
};
