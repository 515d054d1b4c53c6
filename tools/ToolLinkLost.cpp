/*
 * Hands a tool's lost port to the program's common link-lost path, naming no window.
 */
#include "ToolLinkLost.h"

void ReportToolLinkLost() {
    TakeLinkLostPath(NoWindow, {});
}
