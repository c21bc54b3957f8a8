#pragma once

#include "core/shell/ModemSettings.h"
#include "gateway/model/PageIntake.h"

#include <QHash>
#include <QString>

namespace gateway {

// What the intake takes from the gateway's configuration: the served book, its
// aliases and how long texts are treated.
struct IntakeOptions
{
    QString book; // [Gateway] Book=: the served address book; empty serves nothing
    QHash<QString, QString> aliases;  // [Aliases] ID=destination name; IDs folded to lower case
    PageFit fit = PageFit::Refuse;    // [Gateway] ShortenLongTexts=yes: Shorten
    calllink::ModemSettings settings; // [Settings]: the basic settings' keys, for every modem
};

} // namespace gateway
