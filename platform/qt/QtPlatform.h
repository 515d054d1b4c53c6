#pragma once
// The Qt side of the platform seams: message targets for windows and services, the QMessageBox
// handler and the event pump. Installed once after the QApplication exists.
#include <QObject>
#include <functional>

#include "platform/MessageBox.h"
#include "platform/Messaging.h"

using MessageHandler = std::function<LRESULT(const WindowMessage&)>;

// Makes a QObject (a window or a service) a message target. The handler runs on the object's
// thread, in the order the messages were posted. The registration ends when the object is
// destroyed. For widgets, FindWindowByCaption and IsWindowShown follow the window's title and
// visibility.
WindowHandle RegisterMessageTarget(QObject* object, MessageHandler handler);
void UnregisterMessageTarget(WindowHandle handle);

// Puts the C library's numbers back to the C locale (after QApplication took the desktop's) and
// installs the Qt message backend, the QMessageBox handler and the event pump.
void InstallQtPlatformServices();

// The QMessageBox handler alone (used by InstallQtPlatformServices).
int ShowQtMessageBox(const MessageBoxRequest& request);
