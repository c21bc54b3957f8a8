#pragma once

#include <QString>

namespace calllink::sendout {

// Lines of calllink-send on its standard streams, in UTF-8.

// A line on standard error: progress, or what a failure says.
void Say(const QString &text);
// A line on standard error that names the program: an error of the run.
void Complain(const QString &text);
// A line on standard output.
void Print(const QString &text);
// Flushes standard output: false, said on standard error, when not all of it
// could be written (a full disk, a closed pipe).
bool FinishOutput();

// Copies the send log to standard output in pieces, so a log of any size costs
// the same little memory: the old files the rotation kept, oldest first, then
// the current one. 0 when all of it was written (or there is no log yet);
// 1, said on standard error, when the log could not be read or the output not
// written.
int PrintLog();

} // namespace calllink::sendout
