#pragma once
// The small "Hint" pop-up ("In progress . . . ") that the GUI thread shows around short
// blocking operations. It is painted once as it appears and not refreshed while the operation
// runs, so it must be fully painted before the operation starts. GUI thread only.
#include <QDialog>
#include <QPointer>

class QLabel;

inline constexpr const char* ThinDlgCaption = "Hint";
inline constexpr const char* ThinDlgText = "In progress . . . ";

class CThinDlg : public QDialog {
public:
    explicit CThinDlg(QWidget* parent = nullptr);

    // Places the pop-up topmost with its top-left corner at this screen point, keeping its
    // size, shows it and paints it at once.
    void ShowAt(const QPoint& screenPosition);
    void HidePopup();
    int PaintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The operation it announces decides when it goes.
    void reject() override {}

private:
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    int paints_ = 0;
};

// The one pop-up of the program, made by the main frame; null before and after. A QPointer, so
// that it reads null once its parent has taken it down.
extern QPointer<CThinDlg> InProgressPopup;

// Makes InProgressPopup (hidden) with the main frame as parent, unless it exists.
CThinDlg* CreateInProgressPopup(QWidget* mainFrame);
void DestroyInProgressPopup();

// Shows InProgressPopup for the lifetime of the scope; nothing when there is none.
class InProgressScope {
public:
    explicit InProgressScope(const QPoint& screenPosition);
    ~InProgressScope();
    InProgressScope(const InProgressScope&) = delete;
    InProgressScope& operator=(const InProgressScope&) = delete;

private:
    QPointer<CThinDlg> popup_;
};
