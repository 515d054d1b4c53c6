#include "shell/PageDock.h"

PAGEDOCK::PAGEDOCK(QWidget* parent) : QWidget(parent) {}

PAGEDOCK::~PAGEDOCK() = default;
