#pragma once
// The main view of the MDI child: the connection state machine, drive identification and the
// tabs that host the pages.
#include <QWidget>

#include "platform/Messaging.h"

class CVelmoraStandardEnView : public QWidget {
    Q_OBJECT
public:
    explicit CVelmoraStandardEnView(QWidget* parent = nullptr);
    ~CVelmoraStandardEnView() override;

    WindowHandle Handle() const { return handle_; }

private:
    LRESULT OnMessage(const WindowMessage& message);

    WindowHandle handle_ = NoWindow;
};
