#include "shell/MainHostWindow.h"

// The global key watch and the splash window come with their own parts; until then the option only
// changes its flag and "About..." opens nothing.
void MainHostWindow::createEventTap() {}

void MainHostWindow::showAboutWindow() {}
