/*
 * Keeps sections in a vector in file order with a name-to-position map, and each section's entries
 * in a vector with a key-to-position map. Parse and Set update a vector and its map together;
 * RemoveKey and RemoveSection erase from a vector and rebuild its map, since erasing shifts later
 * positions. Load reads through ReadRegularFile with the ini size bound, and Save writes
 * Serialize's text to a temporary file and renames it over the target.
 */
#include "IniFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "FileText.h"
#include "NumberText.h"

namespace {
// "  a = b \r" gives "a = b"; a line of only blanks gives "".
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}
} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::Load() {
    return Load(path_);
}

bool IniFile::Load(const std::string& path) {
    path_ = path;
    // Cleared before reading, so a failed load leaves an empty ini that still remembers the new
    // path.
    sections_.clear();
    sectionIndex_.clear();
    const auto text = ReadRegularFile(path, MaxIniFileBytes);
    if (!text)
        return false;
    Parse(*text);
    return true;
}

void IniFile::Section::Reindex() {
    index.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.emplace(entries[i].first, i);
}

void IniFile::ReindexSections() {
    sectionIndex_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.emplace(sections_[i].name, i);
}

void IniFile::Parse(const std::string& text) {
    sections_.clear();
    sectionIndex_.clear();
    std::istringstream in{std::string(WithoutByteOrderMark(text))};
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        // Only a leading ';' or '#' makes a comment; one after a value stays part of the value.
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        // "[ Main ]" gives the name "Main"; a repeated header reopens the earlier section, so
        // their keys merge.
        if (t.front() == '[' && t.back() == ']') {
            std::string name = Trim(t.substr(1, t.size() - 2));
            current = FindSection(name);
            if (!current) {
                sectionIndex_.emplace(name, sections_.size());
                sections_.push_back(Section{name, {}, {}});
                current = &sections_.back();
            }
            continue;
        }
        auto eq = t.find('=');
        // Lines without '=' and key lines before the first header are dropped.
        if (eq == std::string::npos || !current)
            continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // A repeated key keeps its first position and takes the later value: "a=1", "b=2", "a=3"
        // gives a=3, b=2 in that order.
        const auto [it, added] = current->index.emplace(key, current->entries.size());
        if (added)
            current->entries.emplace_back(key, value);
        else
            current->entries[it->second].second = value;
    }
}

std::string IniFile::Serialize() const {
    std::string out;
    for (const auto& s : sections_) {
        out += "[" + s.name + "]\n";
        for (const auto& kv : s.entries)
            out += kv.first + "=" + kv.second + "\n";
        // Each section is followed by a blank line; comments and the original spacing are not
        // written back.
        out += "\n";
    }
    return out;
}

bool IniFile::Save() const {
    return Save(path_);
}

bool IniFile::Save(const std::string& path) const {
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // Write beside and rename, so a crash never leaves half a settings file.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << Serialize();
        if (!out.flush())
            return false;
    }
    // The rename replaces an existing file at the target path.
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
    const auto it = sectionIndex_.find(name);
    // The pointer is valid only until sections_ next grows or shrinks.
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
    const auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    const Section* s = FindSection(section);
    if (!s)
        return std::nullopt;
    const auto it = s->index.find(key);
    return it == s->index.end() ? std::nullopt : std::optional<std::string>(s->entries[it->second].second);
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& fallback) const {
    auto v = Get(section, key);
    return v ? *v : fallback;
}

long long IniFile::GetInt(const std::string& section, const std::string& key, long long fallback) const {
    auto v = Get(section, key);
    if (!v || v->empty())
        return fallback;
    std::string_view text = *v;
    int base = 10;
    // "0x1F" is read in base 16 as 31; "0x" alone and "-0x10" stay in base 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Text WholeInteger does not accept gives the fallback.
    return WholeInteger(text, base).value_or(fallback);
}

double IniFile::GetDouble(const std::string& section, const std::string& key, double fallback) const {
    auto v = Get(section, key);
    if (!v || v->empty())
        return fallback;
    return WholeDouble(*v).value_or(fallback);
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = FindSection(section);
    if (!s) {
        // A new section is appended after all existing ones, so Serialize writes it last.
        sectionIndex_.emplace(section, sections_.size());
        sections_.push_back(Section{section, {}, {}});
        s = &sections_.back();
    }
    const auto [it, added] = s->index.emplace(key, s->entries.size());
    if (added)
        s->entries.emplace_back(key, value);
    else
        s->entries[it->second].second = value;
}

void IniFile::SetInt(const std::string& section, const std::string& key, long long value) {
    Set(section, key, std::to_string(value));
}

bool IniFile::RemoveKey(const std::string& section, const std::string& key) {
    Section* s = FindSection(section);
    if (!s)
        return false;
    const auto it = s->index.find(key);
    if (it == s->index.end())
        return false;
    // Erasing shifts later entries down one place, so the key map is rebuilt.
    s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
    s->Reindex();
    return true;
}

bool IniFile::RemoveSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (it->name == section) {
            // Section names are unique through Parse and Set, so the first match is the only one.
            sections_.erase(it);
            ReindexSections();
            return true;
        }
    return false;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(const std::string& section) const {
    const Section* s = FindSection(section);
    // Returns a copy; an unknown section gives an empty list.
    return s ? s->entries : std::vector<std::pair<std::string, std::string>>{};
}
