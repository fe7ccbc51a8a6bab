#pragma once

#include "platform/widgets/Edit.h"

#include <QStringList>

class QComboBox;

namespace kestrin {

class TcxComboBoxProperties : public TcxCustomEditProperties
{
public:
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;
};

// The suite's combo box in its fixed-list style: the user picks one of Items and types nothing.
// Its list lives in an inner Qt combo box named "InnerComboBox".
class TcxComboBox : public TcxCustomEdit
{
    Q_OBJECT
public:
    explicit TcxComboBox(QWidget* parent = nullptr, bool inPlace = false);

    QStringList Items() const;
    void SetItems(const QStringList& items);
    // -1: nothing chosen.
    int ItemIndex() const;
    void SetItemIndex(int index);
    QString Text() const;

    // The chosen item changed, by the user or by the program.
    TNotifyEvent OnChange;

protected:
    int AutoHeight() const override;
    void PropertiesChanged() override;
    void StyleChanged() override;
    void LayoutContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* m_inner;
};

} // namespace kestrin
