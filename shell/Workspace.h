#pragma once
// The window kit's workspace: an ini file in the config folder that stands for the registry key
// "BCGP AppWizard-Generated Applications" of the profile "VelmoraStudio". Its section "Settings"
// holds the MDI tab state and the layout values of the view ("TabStyle", the workspace font); the
// application erases the whole section at every exit, so every start shows the default layout.
#include <QSettings>
#include <QString>
#include <memory>

constexpr const char* WorkspaceRegistryKey = "BCGP AppWizard-Generated Applications";
constexpr const char* WorkspaceProfileName = "VelmoraStudio";
constexpr const char* WorkspaceSection = "Settings";

// $config/BCGP AppWizard-Generated Applications/VelmoraStudio.ini
QString WorkspaceFilePath();

// A QSettings on the workspace file, already inside the section "Settings".
std::unique_ptr<QSettings> OpenWorkspaceSection();

// Removes every key of the section "Settings" and writes the file; false when it cannot be written.
bool EraseWorkspaceSection();

// The keys the section holds (empty after EraseWorkspaceSection).
QStringList WorkspaceSectionKeys();

// The kit's tab style stored as "TabStyle" for the user's choice 1 to 5 (0 for any other choice).
int TabStyleForChoice(int choice);
