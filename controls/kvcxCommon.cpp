#include "controls/kvcxCommon.h"

#include <array>

namespace kestrin {

namespace {

std::array<StringList*, 4>& Slots()
{
    static std::array<StringList*, 4> slots{};
    return slots;
}

// The list a save or a load works on, or nullptr when there is nothing to do.
StringList* ListFor(TIniKeyType type, const QString& name)
{
    if (name.trimmed().isEmpty())
        return nullptr;
    return IniKeyList(type);
}

void MarkModified(StringList& list, const QString& savedName)
{
    if (list.Count() == 0)
        return;
    const QString marker = list.Names(0);
    // A list whose first line is the saved entry itself (or no name=value line) has no marker
    // apart from it: writing "T" there would overwrite the value just saved.
    if (marker.isEmpty() || marker.compare(savedName, Qt::CaseInsensitive) == 0)
        return;
    list.SetValue(marker, QStringLiteral("T"));
}

} // namespace

void InstallIniKeyList(TIniKeyType type, StringList* list)
{
    if (type != TIniKeyType::ktNone)
        Slots()[size_t(type)] = list;
}

StringList* IniKeyList(TIniKeyType type)
{
    return type == TIniKeyType::ktNone ? nullptr : Slots()[size_t(type)];
}

void SaveIniKeyValue(TIniKeyType type, const QString& name, const QString& value)
{
    StringList* list = ListFor(type, name);
    if (!list)
        return;
    const int index = list->IndexOfName(name);
    if (index < 0) {
        list->Add(name + QLatin1Char('=') + value);
    } else if (list->ValueFromIndex(index) != value) {
        // An empty value drops the entry, as the list's own name=value rules do.
        list->SetValue(name, value);
    } else {
        return;
    }
    MarkModified(*list, name);
}

QString LoadIniKeyValue(TIniKeyType type, const QString& name, const QString& def)
{
    const StringList* list = ListFor(type, name);
    if (!list)
        return def;
    const int index = list->IndexOfName(name);
    return index < 0 ? def : list->ValueFromIndex(index);
}

} // namespace kestrin
