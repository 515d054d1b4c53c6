#include "shell/Workspace.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

QString WorkspaceFilePath() {
    return QString::fromStdString(ConfigFolder()) + "/" + WorkspaceRegistryKey + "/" + WorkspaceProfileName + ".ini";
}

namespace {
std::unique_ptr<QSettings> OpenWorkspaceFile() {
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
