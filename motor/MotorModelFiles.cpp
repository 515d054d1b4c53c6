#include "MotorModelFiles.h"

#include <cerrno>
#include <fstream>

#include "MotorModelDatabase.h"
#include "MotorTemplate.h"
#include "platform/FileText.h"

bool ReadTemplateFile(const std::string& path, std::string& text) {
    // One open: a file swapped for a FIFO after a check would block the reader.
    auto content = ReadRegularFile(path, MaxTemplateFileBytes);
    if (!content)
        return false;
    text = std::move(*content);
    return true;
}

int WriteTemplateFile(const std::string& path, const std::string& text) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return errno ? errno : EIO;
    out << text;
    out.flush();
    if (!out)
        return errno ? errno : EIO;
    return 0;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ImportModelFile(CFirebirdDatabase& db, const std::string& fileName, const std::string& path,
                    std::string& modelName) {
    if (fileName.empty())
        return 0;
    modelName = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
    // The whole file is checked before anything goes in: a short or broken file would otherwise
    // leave rows of an earlier import in the new model.
    std::string text;
    MotorTemplateRows rows;
    if (!ReadTemplateFile(path, text) || !ParseTemplateText(text, modelName, rows))
        return -1;
    for (const MotorTemplateRow& row : rows)
        if (!InMotorBlock(row.sequence))
            return -1;
    if (modelName.empty())
        return -3;
    if (ModelNameExists(db, modelName) == 1)
        return -2;
    int flag = 0;
    if (!InsertModelMark(db, modelName, flag))
        return -3;
    for (const MotorTemplateRow& row : rows) {
        if (!InsertParameterRow(db, row, flag)) {
            DeleteModel(db, flag);
            return -1;
        }
    }
    return 1;
}
