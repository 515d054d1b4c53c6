#pragma once
// Template files on disk and their import as motor models.
#include <string>
#include <vector>

class CFirebirdDatabase;

// Template files are small; anything larger is not a template.
constexpr std::size_t MaxTemplateFileBytes = 1 << 20;

// Reads a whole file of at most MaxTemplateFileBytes; false when it cannot.
bool ReadTemplateFile(const std::string& path, std::string& text);
// Writes (creates or truncates) the file; 0 done, else the errno of the failure.
int WriteTemplateFile(const std::string& path, const std::string& text);

// Imports the template file as the model named by fileName without its last four characters.
// 1 done, 0 empty fileName, -1 the file is no complete template or a row insert failed (the
// model's rows and name are then taken out again), -2 the name exists, -3 the name could not be
// inserted. modelName gets the model's name whenever fileName is not empty.
int ImportModelFile(CFirebirdDatabase& db, const std::string& fileName, const std::string& path,
                    std::string& modelName);

// The file name part of a path (the text after its last '/').
std::string FileNameOf(const std::string& path);
