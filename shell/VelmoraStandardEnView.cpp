#include "shell/VelmoraStandardEnView.h"

#include "core/ProgramState.h"
#include "platform/qt/QtPlatform.h"

CVelmoraStandardEnView::CVelmoraStandardEnView(QWidget* parent) : QWidget(parent) {
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& m) { return OnMessage(m); });
    MainViewWindow = handle_;
}

CVelmoraStandardEnView::~CVelmoraStandardEnView() {
    if (MainViewWindow == handle_)
        MainViewWindow = NoWindow;
}

LRESULT CVelmoraStandardEnView::OnMessage(const WindowMessage&) {
    return 0;
}
