#pragma once
// A small ini file: "[Section]" headers and "Key=Value" lines, sections and keys kept in file
// order. Used for the program's settings and for the ini files the tools read and write.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);

    // Reads the file; a missing file, one that is not a regular file or one beyond
    // MaxIniFileBytes gives an empty ini and false.
    bool Load();
    bool Load(const std::string& path);
    // Writes the file, creating its folder; false when it cannot be written.
    bool Save() const;
    bool Save(const std::string& path) const;

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback = {}) const;
    long long GetInt(const std::string& section, const std::string& key, long long fallback) const;
    double GetDouble(const std::string& section, const std::string& key, double fallback) const;

    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, long long value);
    bool RemoveKey(const std::string& section, const std::string& key);
    bool RemoveSection(const std::string& section);

    std::vector<std::string> Sections() const;
    std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;
    const std::string& Path() const { return path_; }

    // Parses text in ini form, replacing the content.
    void Parse(const std::string& text);
    std::string Serialize() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::map<std::string, std::size_t> index; // key -> place in entries
        void Reindex();
    };
    Section* FindSection(const std::string& name);
    const Section* FindSection(const std::string& name) const;

    std::string path_;
    std::vector<Section> sections_;
    std::map<std::string, std::size_t> sectionIndex_; // name -> place in sections_
    void ReindexSections();
};
