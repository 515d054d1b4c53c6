#pragma once
// The one message-box function of the program. The GUI installs a handler that shows a
// QMessageBox (on the GUI thread, also when called from a worker); tests install one that
// records and answers, so no test ever blocks on a modal box.
#include <functional>
#include <string>

enum class MbIcon { None, Information, Warning, Error, Question };
enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

// The answers are fixed numbers: callers compare against them.
enum MbAnswer : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MbIcon icon = MbIcon::None;
    MbButtons buttons = MbButtons::Ok;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs a handler and returns the previous one (empty: the default, which writes the box
// to stderr and answers the first button).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// What a box shows without a handler: writes it to stderr and answers the first button.
int DefaultMessageBox(const MessageBoxRequest& request);

// Shows the box through the installed handler and returns the button pressed.
int ShowMessageBox(const std::string& text, const std::string& caption = "Hint", MbIcon icon = MbIcon::None,
                   MbButtons buttons = MbButtons::Ok);

// The application title (string 57344): the caption of every plain box and of the start-up
// boxes, and the name of the single-instance lock.
extern const char* const ApplicationTitle;
// The main frame's own title (string 128); no box carries it.
extern const char* const MainFrameTitle;
