#pragma once

#include <QString>

#include <cstdio>

class QCommandLineParser;

namespace calllink {

// What a calllink-send command line asks for, once its options are checked.
struct SendArguments
{
    QString File;  // the auto-send file; empty when a destination is named
    QString Book;  // the address book; empty: the basic settings
    QString To;    // the destination by its name ...
    int Entry = 0; // ... or by its position in the book, from 1 (0: by name)
    QString Title; // one of its messages by title ...
    QString Code;  // ... or a code of one's own ...
    QString Text;  // ... or a text, sent as the code that shows it
    bool ByTitle = false;
    bool ByText = false;
    int Port = 0; // 0: the settings' port
    QString Device;
    int Retries = 0;
    int RetryWait = 60;
    int WaitPort = 600; // seconds to wait for a port another sender holds
    bool DryRun = false;
    bool Quiet = false;
};

// The synopsis, for a command line that makes no sense.
extern const char *const SendUsage;
// --help: the options as the parser lists them, then the exit statuses.
QString SendHelpText(const QCommandLineParser &parser);

// Reads the parsed options into `arguments`. 0, or the exit status after saying
// what is wrong: sendexit::Usage for options that do not fit together or a
// number out of range, sendexit::BadInput for a code read from `input`
// ("--code -") that holds a NUL byte or is longer than a stored code may be.
int ReadSendArguments(const QCommandLineParser &parser, std::FILE *input, SendArguments &arguments);

} // namespace calllink
