#include "gui/app/Startup.h"

#include "core/app/StartupSteps.h"
#include "core/platform/FileAssociations.h"
#include "core/platform/MessageBox.h"
#include "core/platform/Paths.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/TerminationSignals.h"
#include "core/shell/AppContext.h"
#include "core/shell/ModemSettings.h"
#include "core/transmit/SendLog.h"
#include "gui/addressbook/MainWindow.h"
#include "gui/app/SessionEnd.h"
#include "gui/app/SplashWindow.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/DisplayLoss.h"
#include "gui/platform/HelpViewer.h"
#include "gui/platform/Icons.h"
#include "gui/platform/ProgramMessageBoxes.h"
#include "gui/platform/QtFileDialogs.h"
#include "gui/platform/QtJapanese.h"
#include "gui/shell/ProgramFont.h"
#include "gui/transmit/AutoSend.h"
#include "gui/transmit/WindowSend.h"

#include <QApplication>
#include <cstdio>

namespace calllink {

namespace {

// The status of a run that a signal ended, said on standard error as well:
// 128 + the signal, as a shell reports a process the signal ended.
int endedBySignal(int signal)
{
    SayOnStandardError(QStringLiteral("ended by %1").arg(SignalName(signal)));
    return 128 + signal;
}

} // namespace

int RunProgram(int argc, char *argv[])
{
    // Answered before any window system is needed, so they work on a server.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString information = InformationRequest(arguments);
    if (!information.isEmpty()) {
        const QByteArray text = information.toLocal8Bit();
        return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) ==
                           size_t(text.size()) &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }
    // Without a display QApplication would abort the program.
    if (const QString noDisplay = NoDisplayText(arguments); !noDisplay.isEmpty()) {
        const QByteArray text = noDisplay.toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return 1;
    }

    QApplication app(argc, argv);
    UseJapaneseForQt(app);
    KeepModalDialogsInView();
    ApplyProgramFont();
    const QString commandLine = CommandLineText(QApplication::arguments());

    const QString data = InstalledDataDirectory();
    ProfileStore store(SettingsDirectory(), data + QStringLiteral("/LinkCons.DAT"));
    ProgramMessageBoxes boxes;
    HelpViewer help(data + QStringLiteral("/help"));
    QtFileDialogs files(help);
    AppContext context(store, boxes, files, help);
    store.SetErrorReporter([&context](const QString &text) {
        context.Boxes.Critical(context.ActiveForm ? context.ActiveForm->HostWindow() : nullptr,
                               ApplicationTitle, text);
    });
    QApplication::setWindowIcon(ProgramIcon());
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::Received, &terminations,
                     [&context](int signal) { EndOnSignal(context, signal); });
    WatchDisplayLoss([&context] { EndOnDisplayLoss(context); });
    DestroyedWindowFilter destroyedWindows;
    app.installNativeEventFilter(&destroyedWindows);

    // The desktop's caches are rebuilt only when the registration changed.
    if (RegisterFileTypes(QApplication::applicationFilePath(),
                          data + QStringLiteral("/icons/calllink.svg"), DataHome(),
                          SystemDataDirectories()))
        RefreshFileTypeDatabases(DataHome());
    context.CurrentFile = keys::BasicSettingsFile;
    LoadSettings(store, context.Modem);
    {
        SplashWindow splash(context);
        splash.exec();
    }

    const StartChoice start = ChooseStart(store, commandLine);
    // Asked to end during the splash: nothing more is opened or sent.
    if (context.EndSignal != 0)
        return endedBySignal(context.EndSignal);
    if (context.EndRequested)
        return 0;
    if (start.autoSend) {
        RunAutoSend(context, CommandLineFile(commandLine));
        return context.EndSignal != 0 ? endedBySignal(context.EndSignal) : 0;
    }
    context.CurrentFile = start.currentFile;
    context.GivenFileName = start.givenName;
    {
        MainWindow window(context);
        window.RunModal();
    }
    SaveSettings(store, context.Modem);
    return context.EndSignal != 0 ? endedBySignal(context.EndSignal) : 0;
}

} // namespace calllink
