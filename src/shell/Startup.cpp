/*
 * Constructs the QApplication and returns 0 without entering its event loop.
 */
#include "shell/Startup.h"

#include <QApplication>

namespace calllink {

int RunProgram(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}

} // namespace calllink
