#pragma once

#include "provider/RoCommon.h"
#include "provider/RoFilter.h"

#include <QObject>

#include <memory>

namespace kestrin {

class DemoServer;
class TRoFilterDialogForm;

// The filter page: the filter dialog over the demo sandbox's 200,000 documents, opened with two
// stored criteria (a name and a range of numbers) and the key as its search field.
class FilterGalleryPage
{
public:
    explicit FilterGalleryPage(const DemoServer& server);
    ~FilterGalleryPage();

    TRoFilterDialogForm& Dialog() { return *m_dialog; }
    // Waits with the event loop running until the rows have arrived; false after timeoutMs.
    bool WaitForRows(int timeoutMs);

private:
    QObject m_control;
    TRoHooks m_hooks;
    TRoFilter m_filter;
    std::unique_ptr<TRoFilterDialogForm> m_dialog;
};

} // namespace kestrin
