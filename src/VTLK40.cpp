// Program entry: the application, the main window (whose creation runs the
// whole start-up), the About and message windows, and the event loop.
#include "panel/VTLK40_Main.h"
#include "platform/Application.h"
#include "tools/About.h"
#include "tools/MessageInfo.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);

    TMainForm mainForm(TStartup::Full);
    // The start-up path ended or restarted the program: the window is never shown.
    if (!mainForm.startupCompleted())
        return 0;

    // Owned by the main window, so they add no task-bar button of their own;
    // the About window copies the identity the start-up found.
    new TAboutForm(&mainForm);
    new TMessageForm(&mainForm);

    mainForm.show();
    return app.exec();
}
