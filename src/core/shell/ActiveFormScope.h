#pragma once

#include "core/shell/AppContext.h"

namespace calllink {

class TransmissionHost;

// Makes `host` ActiveForm for the scope's life and gives the role back to the
// window that held it before, however the scope is left.
class ActiveFormScope
{
public:
    ActiveFormScope(AppContext &context, TransmissionHost *host)
        : m_context(context), m_previous(context.ActiveForm)
    {
        m_context.ActiveForm = host;
    }
    ~ActiveFormScope() { m_context.ActiveForm = m_previous; }
    ActiveFormScope(const ActiveFormScope &) = delete;
    ActiveFormScope &operator=(const ActiveFormScope &) = delete;

    // The window that was ActiveForm when the scope began.
    TransmissionHost *Previous() const { return m_previous; }

private:
    AppContext &m_context;
    TransmissionHost *m_previous;
};

} // namespace calllink
