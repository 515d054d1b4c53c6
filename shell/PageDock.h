#pragma once
// The "Device State" dock page: the axis tree, the connection caption and the blinking status.
#include <QWidget>

class PAGEDOCK : public QWidget {
    Q_OBJECT
public:
    explicit PAGEDOCK(QWidget* parent = nullptr);
    ~PAGEDOCK() override;
};
