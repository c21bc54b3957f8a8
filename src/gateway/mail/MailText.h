#pragma once

#include <QByteArray>
#include <QString>

// The page text a mail gives: its decoded Subject, then the first lines of its
// first text part (or of its HTML part when it has no plain one), without
// quoted lines, attributions, signatures or forwarded headers.

namespace gateway {

// [Mail] Body=: how much of the body follows the subject.
enum class MailBody { None, FirstLine, All };

struct MailText
{
    QString subject;   // decoded, whitespace folded
    QString body;      // the lines taken, joined by spaces
    QString messageId; // without <>; empty when the mail has none

    // Subject and body, joined by a space.
    QString text() const;
};

// Reads one message (RFC 5322 / MIME bytes). 0 with `mail` filled; -1 when the
// bytes are no message at all (no header can be read). A message with broken
// MIME structure gives what could be read.
[[nodiscard]] int ReadMailText(const QByteArray &message, MailBody body, MailText &mail);

// The lines of a body a pager should show: quoted lines and the attribution
// before them, everything from a signature separator or a forwarded message's
// marker on, and blank lines left out.
QStringList PageLines(const QString &body);

// The text of an HTML body: tags out, block ends as line ends, blockquotes,
// scripts and styles left out, entities decoded.
QString HtmlText(const QString &html);

} // namespace gateway
