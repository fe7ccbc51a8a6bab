#pragma once

#include "platform/core/StringList.h"

#include <QString>

namespace kestrin {

// The kit's shared published properties. ComponentSize and Templatable are stored only: no kit
// control changes its size, layout or painting because of them.
enum class TkvcxComponentSize { csSmall, csNormal, csLarge };
enum class TkvcxPanelType {
    ptNone,
    ptMain,
    ptSub,
    ptDivisor,
    ptToolBar,
    ptCustom,
    ptOffice11,
    ptSubWithHeader
};
// Which settings list a control keeps its value in.
enum class TIniKeyType { ktNone, ktUser, ktMachine, ktCompany };

class TkvcxKitProperties
{
public:
    TkvcxComponentSize ComponentSize() const { return m_componentSize; }
    void SetComponentSize(TkvcxComponentSize size) { m_componentSize = size; }
    bool Templatable() const { return m_templatable; }
    void SetTemplatable(bool templatable) { m_templatable = templatable; }

private:
    TkvcxComponentSize m_componentSize = TkvcxComponentSize::csSmall;
    bool m_templatable = false;
};

// A control that loads its value from a settings list when it has been loaded from its form and
// saves it there when it is destroyed.
class TkvcxIniKeyProperties
{
public:
    TIniKeyType IniKeyType() const { return m_iniKeyType; }
    void SetIniKeyType(TIniKeyType type) { m_iniKeyType = type; }
    QString IniKeyName() const { return m_iniKeyName; }
    void SetIniKeyName(const QString& name) { m_iniKeyName = name; }

private:
    TIniKeyType m_iniKeyType = TIniKeyType::ktNone;
    QString m_iniKeyName;
};

// The three process-wide settings slots (user, machine, company). A slot is empty or holds a
// name=value list that the application installs and keeps; the first line of a list is its
// modified marker, whose value the kit sets to "T" whenever it changes the list.
void InstallIniKeyList(TIniKeyType type, StringList* list);
StringList* IniKeyList(TIniKeyType type);

// Stores value under name in the list the type selects. Nothing happens for ktNone, an empty
// slot or a blank name, nor when the stored value is the same (compared exactly). An empty value
// removes the entry.
void SaveIniKeyValue(TIniKeyType type, const QString& name, const QString& value);
// The value stored under name (names compare without regard to case), else def.
QString LoadIniKeyValue(TIniKeyType type, const QString& name, const QString& def);

} // namespace kestrin
