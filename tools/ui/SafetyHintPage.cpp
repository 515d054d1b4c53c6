/*
 * Builds the hint page's widgets from a SafetyHintTexts and wires its two buttons. Block makes one
 * row of icon and wrapped text and hands the text label back through a reference, so the page
 * keeps pointers for its accessors. The two rows go either into separate group boxes or under
 * plain labels inside one framed panel. "Next step" marks the page accepted, builds the tool
 * through the stored factory, runs it through RunNestedDialog and only then ends the page; Cancel
 * rejects.
 */
#include "SafetyHintPage.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/ControlIds.h"
#include "tools/ui/NestedDialog.h"
#include "tools/ui/ToolIcons.h"

namespace {
// Writes the new text label into `text` as a side effect, so the caller's member pointer is set
// before the row is placed in any layout.
QWidget* Block(QWidget* parent, int iconId, QLabel*& text, const char* content, int textId) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* icon = new QLabel(row);
    icon->setPixmap(ToolIcon(iconId).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    SetControlId(icon, iconId);
    text = new QLabel(QString::fromUtf8(content), row);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetControlId(text, textId);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    return row;
}
} // namespace

SafetyHintPage::SafetyHintPage(const SafetyHintTexts& texts, ToolFactory next, QWidget* parent)
    : QDialog(parent), texts_(texts), factory_(std::move(next)) {
    setWindowTitle(QString::fromUtf8(texts.caption));
    auto* layout = new QVBoxLayout(this);
    QWidget* warning = Block(this, IDI_WARNING, warningText_, texts.warningText, IDC_WARNING_TEXT);
    QWidget* attention = Block(this, IDI_ATTENTION, attentionText_, texts.attentionText, IDC_ATTENTION_TEXT);
    // The two rows are the same either way; only the wrapping differs, and each box or block gets
    // stretch 1 so both share the spare height.
    if (texts.groupBoxes) {
        for (auto [label, block] :
             {std::pair{texts.warningLabel, warning}, std::pair{texts.attentionLabel, attention}}) {
            auto* box = new QGroupBox(QString::fromUtf8(label), this);
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(block);
            layout->addWidget(box, 1);
        }
    } else {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* inner = new QVBoxLayout(frame);
        for (auto [label, block] :
             {std::pair{texts.warningLabel, warning}, std::pair{texts.attentionLabel, attention}}) {
            inner->addWidget(new QLabel(QString::fromUtf8(label), frame));
            inner->addWidget(block, 1);
        }
        layout->addWidget(frame, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    next_ = new QPushButton("Next step", this);
    SetControlId(next_, IDC_NEXT_STEP);
    cancel_ = new QPushButton(QString::fromUtf8(texts.cancelText), this);
    SetControlId(cancel_, IDC_CANCEL);
    // With nextIsDefault false neither button is default or auto-default, since Cancel is never
    // given that role.
    next_->setAutoDefault(texts.nextIsDefault);
    next_->setDefault(texts.nextIsDefault);
    cancel_->setAutoDefault(false);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(next_, &QPushButton::clicked, this, &SafetyHintPage::OnNextStep);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    resize(553, 296); // 316 x 182 dialog units
}

void SafetyHintPage::OnNextStep() {
    // Ended as with OK, yet the page stays up under the tool until the tool has closed.
    setResult(QDialog::Accepted);
    // A missing factory, or one that returns a null tool, still ends the page as accepted with
    // nothing opened.
    if (factory_) {
        std::unique_ptr<QDialog> tool = factory_(this);
        if (tool)
            RunNestedDialog(*tool);
    }
    // Reached only after the nested tool's loop has returned, which is what keeps the page up
    // beneath the tool.
    done(QDialog::Accepted);
}
