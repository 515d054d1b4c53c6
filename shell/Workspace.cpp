/*
 * Builds the path of the workspace ini file under the config folder and opens QSettings objects on
 * it, either already inside the section or used to erase it. Each call opens its own QSettings, so
 * the calls share nothing but the file.
 */
#include "shell/Workspace.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

QString WorkspaceFilePath() {
    return QString::fromStdString(ConfigFolder()) + "/" + WorkspaceRegistryKey + "/" + WorkspaceProfileName + ".ini";
}

namespace {
std::unique_ptr<QSettings> OpenWorkspaceFile() {
    // Any missing folders on the path are created before the QSettings opens the file.
    QDir().mkpath(QFileInfo(WorkspaceFilePath()).absolutePath());
    return std::make_unique<QSettings>(WorkspaceFilePath(), QSettings::IniFormat);
}
} // namespace

std::unique_ptr<QSettings> OpenWorkspaceSection() {
    auto settings = OpenWorkspaceFile();
    settings->beginGroup(WorkspaceSection);
    return settings;
}

bool EraseWorkspaceSection() {
    auto settings = OpenWorkspaceFile();
    settings->remove(WorkspaceSection);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QStringList WorkspaceSectionKeys() {
    auto settings = OpenWorkspaceSection();
    return settings->allKeys();
}

// For example, choice 2 stores 4 and choice 5 stores 8; 0, negative and out-of-range choices all
// fall through to 0.
int TabStyleForChoice(int choice) {
    switch (choice) {
    case 1:
        return 1;
    case 2:
        return 4;
    case 3:
        return 5;
    case 4:
        return 6;
    case 5:
        return 8;
    default:
        return 0;
    }
}
