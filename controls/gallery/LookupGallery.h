#pragma once

#include "lookup/RoLookupComboBoxProperties.h"
#include "platform/widgets/Form.h"
#include "provider/RoConnectionPool.h"

class QPixmap;

namespace kestrin {

class DemoServer;
class TRoLookupComboBox;

// The lookups page: a lookup combo box over the demo sandbox's 200,000 documents, and below it a
// lookup grid over the same documents, fetched in the background, then sorted by two columns
// with a row focused.
class LookupGalleryForm : public TForm
{
public:
    explicit LookupGalleryForm(const DemoServer& server);
    ~LookupGalleryForm() override;

    // Waits with the event loop running until the grid's rows have arrived; false after
    // timeoutMs.
    bool WaitForRows(int timeoutMs);
    // Sorts by key, then by name too, and focuses a row.
    void ShowSorted();
    // Types text into the combo box key by key and waits until its popup shows the rows found;
    // false after timeoutMs.
    bool TypeIntoComboBox(const QString& text, int timeoutMs);
    // The form with the combo box's popup when it shows, as the screen shows them.
    QPixmap Picture();

private:
    TRoConnectionPool m_pool;
    TRoLookupComboBoxProperties m_properties;
    TRoLookupComboBox* m_comboBox = nullptr;
};

} // namespace kestrin
