#pragma once
// One in-place edit of a list row. Its owner binds the row (and everything the commit needs) when
// the edit opens; the commit reads that binding, never the list's selection as it stands later.
// The edit ends with its commit, at once and before anything else happens, when the focus moves on
// inside the window (Tab, Enter, a click on another control) or the window is clicked anywhere
// outside the editor, also on a bar or button that takes no focus; Escape ends it without one.
// Leaving for another window keeps it open. Where the row goes while it is open (the list is
// filled again, the window closes) the owner drops it: nothing is written and the user is told.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QWidget;

class InPlaceEdit : public QObject {
public:
    // editor: the widget laid over the row, placed and filled by the owner; view: takes the focus
    // back when Escape ends the edit.
    InPlaceEdit(QWidget* editor, QWidget* view);
    ~InPlaceEdit() override;
    InPlaceEdit(const InPlaceEdit&) = delete;
    InPlaceEdit& operator=(const InPlaceEdit&) = delete;

    // Shows and focuses the editor. commit runs once, when the edit ends with its value, with the
    // editor already hidden (it may show boxes and pump events).
    void Open(std::function<void()> commit);
    bool IsOpen() const { return open_; }
    QWidget* Editor() const { return editor_; }

    // Ends an open edit with its commit.
    void Commit();
    // Ends an open edit without its commit.
    void Cancel();
    // Ends an open edit without its commit and shows notice, when there is one, in a "Hint" box.
    void Drop(const std::string& notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hides the editor; false when no edit was open.
    bool Close();

    QPointer<QWidget> editor_;
    QPointer<QWidget> view_;
    std::function<void()> commit_;
    bool open_ = false;
};
