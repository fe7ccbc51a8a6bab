#pragma once

#include "lookup/RoLookupComboBoxProperties.h"
#include "platform/widgets/Form.h"
#include "provider/RoConnectionPool.h"

namespace kestrin {

class DemoServer;

// The lookups page: a lookup grid over the demo sandbox's 200,000 documents, fetched in the
// background, then sorted by two columns with a row focused.
class LookupGalleryForm : public TForm
{
public:
    explicit LookupGalleryForm(const DemoServer& server);

    // Waits with the event loop running until the rows have arrived; false after timeoutMs.
    bool WaitForRows(int timeoutMs);
    // Sorts by key, then by name too, and focuses a row.
    void ShowSorted();

private:
    TRoConnectionPool m_pool;
    TRoLookupComboBoxProperties m_properties;
};

} // namespace kestrin
