#include "core/ui/InPlaceEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

#include "platform/MessageBox.h"

InPlaceEdit::InPlaceEdit(QWidget* editor, QWidget* view) : QObject(editor), editor_(editor), view_(view) {
    editor->installEventFilter(this);
}

InPlaceEdit::~InPlaceEdit() {
    if (open_)
        qApp->removeEventFilter(this);
}

void InPlaceEdit::Open(std::function<void()> commit) {
    if (!editor_)
        return;
    Commit(); // one edit at a time: an open one ends as a click elsewhere would end it
    commit_ = std::move(commit);
    open_ = true;
    // On the application, so a press on a control that takes no focus (a tool bar's button, the
    // menu bar, a scroll bar) ends the edit before that control acts.
    qApp->installEventFilter(this);
    editor_->show();
    editor_->raise();
    editor_->setFocus(Qt::OtherFocusReason);
}

bool InPlaceEdit::Close() {
    if (!open_)
        return false;
    open_ = false;
    qApp->removeEventFilter(this);
    if (editor_)
        editor_->hide();
    return true;
}

void InPlaceEdit::Commit() {
    if (!Close())
        return;
    const std::function<void()> commit = std::move(commit_);
    commit_ = nullptr;
    if (commit)
        commit();
}

void InPlaceEdit::Cancel() {
    const bool focused = editor_ && (editor_->hasFocus() || editor_->isAncestorOf(QApplication::focusWidget()));
    if (!Close())
        return;
    commit_ = nullptr;
    if (focused && view_)
        view_->setFocus(Qt::OtherFocusReason);
}

void InPlaceEdit::Drop(const std::string& notice) {
    if (!Close())
        return;
    commit_ = nullptr;
    if (!notice.empty())
        ShowMessageBox(notice, "Hint", MbIcon::Warning);
}

bool InPlaceEdit::eventFilter(QObject* watched, QEvent* event) {
    if (!open_ || !editor_)
        return false;
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            Cancel();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A menu or the editor's own drop-down list over it, or another window: the edit goes on.
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                return false;
            if (editor_->isAncestorOf(QApplication::focusWidget()))
                return false;
            Commit();
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget != editor_ && widget->window() == editor_->window() && !editor_->isAncestorOf(widget))
        Commit();
    return false;
}
