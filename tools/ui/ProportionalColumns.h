#pragma once
// Columns that share a list's visible width in fixed parts (a half and two quarters, two fifths
// and three fifths ...), taken again whenever the list changes size, so no column is cut and no
// empty strip is left beside them.
#include <QObject>
#include <QVector>

class QTableWidget;

class ProportionalColumns : public QObject {
public:
    // parts[i]: column i's share of the width, in units of `whole` (e.g. {2, 1, 1}, 4).
    ProportionalColumns(QTableWidget* list, QVector<int> parts, int whole);
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* list_;
    QObject* viewport_ = nullptr;
    QVector<int> parts_;
    int whole_;
};
