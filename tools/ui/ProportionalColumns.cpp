#include "ProportionalColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

ProportionalColumns::ProportionalColumns(QTableWidget* list, QVector<int> parts, int whole)
    : QObject(list), list_(list), parts_(std::move(parts)), whole_(whole > 0 ? whole : 1) {
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setMinimumSectionSize(1);
    // A title longer than its column ends in "..." and shows whole as a tip, instead of being
    // cut on both sides.
    list_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < list_->columnCount(); ++c)
        if (QTableWidgetItem* title = list_->horizontalHeaderItem(c))
            title->setToolTip(title->text());
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport_ = list_->viewport();
    viewport_->installEventFilter(this);
    list_->installEventFilter(this);
    Apply();
}

void ProportionalColumns::Apply() {
    const int width = list_->viewport()->width();
    int used = 0;
    for (int c = 0; c < parts_.size() && c < list_->columnCount(); ++c) {
        // Integer division, as the widths were always taken; the last column ends at the edge.
        const int w = c + 1 == parts_.size() ? std::max(0, width - used) : width * parts_[c] / whole_;
        list_->setColumnWidth(c, w);
        used += w;
    }
}

bool ProportionalColumns::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport is looked at: while the list is taken down, it is no list any more.
    // The viewport's final width is known once the scroll bars have settled: taken after them.
    if ((watched == viewport_ || watched == list_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [this] { Apply(); });
    return QObject::eventFilter(watched, event);
}
