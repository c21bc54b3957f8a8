#pragma once

#include <QString>
#include <QStringList>

namespace gateway {

// The placeholders of an alert template that name nothing the webhook fills
// ({mark}, {status}, {count}, {receiver}, {label.NAME}, {annotation.NAME}), as
// written, for the configuration check: they would page as nothing.
QStringList UnknownPlaceholders(const QString &textTemplate);

} // namespace gateway
