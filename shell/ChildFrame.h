#pragma once
// The MDI document type: a document without data of its own, the child frame that always shows
// maximised with an empty title, and the main view as the child's content.
#include <QMdiSubWindow>
#include <QString>

class CVelmoraStandardEnView;

// Never modified and never saved; only its title tells the windows apart.
class CVelmoraStandardEnDoc {
public:
    explicit CVelmoraStandardEnDoc(QString title) : title_(std::move(title)) {}
    const QString& Title() const { return title_; }
    bool IsModified() const { return false; }

private:
    QString title_;
};

// Document titles "VelmoraStanda1", "VelmoraStanda2", ... (template string of resource 129).
constexpr const char* DocumentBaseName = "VelmoraStanda";

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // Builds the document and its main view; the frame takes ownership of both.
    CChildFrame(const QString& documentTitle, QWidget* parent = nullptr);
    ~CChildFrame() override;

    CVelmoraStandardEnDoc& Document() { return document_; }
    CVelmoraStandardEnView* View() const { return view_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    CVelmoraStandardEnDoc document_;
    CVelmoraStandardEnView* view_ = nullptr;
};
