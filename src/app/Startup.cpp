#include "app/Startup.h"

#include "addressbook/MainWindow.h"
#include "app/SessionEnd.h"
#include "app/SplashWindow.h"
#include "app/StartupSteps.h"
#include "platform/FileAssociations.h"
#include "platform/HelpViewer.h"
#include "platform/Icons.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ProfileStore.h"
#include "platform/ProgramMessageBoxes.h"
#include "platform/QtFileDialogs.h"
#include "platform/TerminationSignals.h"
#include "shell/AppContext.h"
#include "shell/ModemSettings.h"
#include "shell/ProgramFont.h"
#include "transmit/AutoSend.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace calllink {

namespace {

// Qt's own dialogs (file dialog buttons and the like) in Japanese, where the
// translations are installed.
void loadQtTranslation(QApplication &app, QTranslator &translator)
{
    if (translator.load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&translator);
}

} // namespace

int RunProgram(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator qtTranslation;
    loadQtTranslation(app, qtTranslation);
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
    if (context.EndRequested)
        return 0;
    if (start.autoSend) {
        RunAutoSend(context, CommandLineFile(commandLine));
        return 0;
    }
    context.CurrentFile = start.currentFile;
    context.GivenFileName = start.givenName;
    {
        MainWindow window(context);
        window.RunModal();
    }
    SaveSettings(store, context.Modem);
    return 0;
}

} // namespace calllink
