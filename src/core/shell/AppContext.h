#pragma once

#include "core/shell/CancelSignal.h"
#include "core/shell/Catalogue.h"
#include "core/shell/ModemSettings.h"
#include "core/shell/ProfileKeys.h"

#include <QString>
#include <QtGlobal>

namespace calllink {

class FileDialogs;
struct RunningSend;
class TransmissionHost;
class HelpSystem;
class MessageBoxes;
class ProfileStore;

// The selected destination's values, kept by the main window and read by the
// editors, composers, countdowns and the send sequence. All start at 0 / empty.
struct CurrentValues
{
    qint16 MessageLengthLimit = 0;
    qint16 CurrentDefoultTimer = 0;
    qint16 CurrentUserStartTimer = 0;
    qint16 CurrentUserEndTimer = 0;
    qint16 CurrentNTTCharMail = 0;
    QString CurrentNTTAccNo;
    qint16 CurrentPagerType = 0;
    QString CurrentEndCode;
    ComposerSettings Composers;
};

// Waits that the program fixes; tests may shorten them.
struct Timing
{
    int NoAnswerMs = 5000;      // the modem's no-answer limit
    int ReplyLimitMs = 60000;   // the longest any wait for the modem's reply lasts
    int CountdownTickMs = 1000; // one "second" of the countdown dialogs
    int SplashTickMs = 50;
    int DtrDropMs = 1000; // how long DTR stays low at the end of a send
    // The longest the hang-up and the reset each wait for the modem once a
    // send is being stopped (a Cancel, a signal).
    int StoppingWaitMs = 3000;
};

// The program-wide state and the platform adapters, created by start-up and
// handed to every window and routine. Tests build their own with fakes.
class AppContext
{
public:
    AppContext(ProfileStore &store, MessageBoxes &boxes, FileDialogs &files, HelpSystem &help)
        : Store(store), Boxes(boxes), Files(files), Help(help)
    {
    }

    ProfileStore &Store;
    MessageBoxes &Boxes;
    FileDialogs &Files;
    HelpSystem &Help;

    QString CurrentFile = keys::BasicSettingsFile;
    // The document as the command line gave it, which the main window's caption
    // shows when it opens; empty: CurrentFile itself.
    QString GivenFileName;
    // The name last chosen in the file dialog, which every file command and the
    // auto-send file share: the next dialog starts with it.
    QString ChosenFileName;
    ModemSettings Modem;
    CurrentValues Current;
    Timing Times;

    bool CancelFlag = false;
    // Sets CancelFlag and wakes a transmission waiting for the modem.
    void RaiseCancelFlag()
    {
        CancelFlag = true;
        ++CancelCount;
        Q_EMIT CancelRaised.raised();
    }
    CancelSignal CancelRaised;
    // How many times CancelFlag has been raised in this run, so a wait can tell
    // a new Cancel from one that is already being acted on.
    int CancelCount = 0;

    // The program is to end (a signal, or its window closed during a send): a
    // Cancel that no countdown or dial answer clears, so the send stops at its
    // next look, hangs up and ends.
    void RequestEnd(int signal = 0)
    {
        EndRequested = true;
        if (signal != 0)
            EndSignal = signal;
        RaiseCancelFlag();
    }
    // Clears CancelFlag where a send starts over (a countdown opens, the modem
    // has dialled), unless the program is to end.
    void ClearCancelFlag() { CancelFlag = EndRequested; }
    bool EndRequested = false;
    int EndSignal = 0; // the signal that asked for the end; 0 for none
    bool TimerElapsed = false;
    bool AutoRunReady = false;
    bool MemberEditMode = false;
    bool MessageEditMode = false;
    bool DialPadMessageMode = false;
    // A send log that could not be written has been reported in this run.
    bool SendLogFailureReported = false;

    TransmissionHost *ActiveForm = nullptr;
    // The send under way, set by the send sequence while it runs; null when
    // none is.
    RunningSend *Running = nullptr;
    // The name its attempt is logged under (a destination, an auto-send file),
    // and what the pager shows for its code.
    QString SendLabel;
    QString SendShown;

    PagerCatalogue Catalogue() const { return PagerCatalogue(Store); }
};

} // namespace calllink
