#pragma once

#include "core/addressbook/Document.h"
#include "core/shell/DestinationKey.h"

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace calllink {

// What the destination editor and the message entry editor read of the main
// window: its geometry, its two working boxes and its lists. Positions count from
// 0; destination n and message m sit at position n - 1 and m - 1. The editors
// hand back what they stored; the window updates its lists itself.
class AddressBookView
{
public:
    virtual ~AddressBookView() = default;

    virtual QWidget *Window() = 0;
    virtual QLineEdit *DialNo() = 0;
    virtual QLineEdit *MessageText() = 0;

    // The pager-type names in catalogue order (the hidden type list).
    virtual QStringList PagerTypeNames() const = 0;

    // The destination list: -1 when nothing is selected.
    virtual int SelectedDestination() const = 0;
    virtual QString DestinationName(int position) const = 0;
    // The selected destination as stored, by which an editor finds it again when
    // it writes (Number 0 when nothing is selected).
    virtual DestinationKey SelectedDestinationKey() const = 0;

    // The message list and its hidden companion list of codes.
    virtual int SelectedMessage() const = 0;
    virtual QString MessageTitle(int position) const = 0;
    // The selected message as stored (Number 0 when none is selected).
    virtual MessageKey SelectedMessageKey() const = 0;
};

} // namespace calllink
