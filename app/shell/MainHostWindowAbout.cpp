#include "shell/MainHostWindow.h"

#include "shell/SplashScreenMovie.h"

void MainHostWindow::showAboutWindow()
{
    // Owned by itself: it closes after 20 s or at the next click.
    SplashScreenMovie::showAbout();
}
