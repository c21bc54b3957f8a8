#pragma once

#include "core/platform/MessageBox.h"

namespace calllink {

// The real boxes, over QMessageBox and QApplication::beep().
class QtMessageBoxes : public MessageBoxes
{
public:
    BoxAnswer Show(QObject *owner, const BoxRequest &request) override;
    void Beep() override;
};

} // namespace calllink
