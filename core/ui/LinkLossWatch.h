#pragma once
// A window that talks to the drive on its own hears of a link loss another part of the program
// met first (the poller, a worker, another window): onLost runs on the window's thread after the
// program has closed the link, and the window takes its own path (its text, then close) as when
// it meets the loss itself. A notice that arrives once the port is open again is old and does
// nothing. The watch ends with the window.
#include <QWidget>
#include <functional>

void WatchForLinkLoss(QWidget* window, std::function<void()> onLost);
