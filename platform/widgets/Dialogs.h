#pragma once

#include "platform/core/Component.h"

namespace kestrin {

// The platform's save-file dialog. Filter lists pairs of a description and its patterns, all
// separated by "|" ("Text files (*.txt)|*.TXT"); patterns match without regard to case.
class TSaveDialog : public TComponent
{
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* owner = nullptr);

    QString DefaultExt;
    QString Filter;
    QString FileName;
    QString Title;

    // Asks for a file; true when the user chose one (FileName, with DefaultExt when it had no
    // extension), false when cancelled.
    bool Execute();
};

} // namespace kestrin
