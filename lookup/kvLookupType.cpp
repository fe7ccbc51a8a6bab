/*
 * Maps lookup types to and from their identifiers. Each name from the X-macro list is stringified
 * into a table indexed by ordinal, and the reverse lookup scans that table and returns nothing for
 * an unknown or differently cased name.
 */
#include "lookup/kvLookupType.h"

#include <iterator>

namespace kestrin {

QString LookupTypeName(TkvLookupType type)
{
    static const char* const names[] = {
#define KV_LOOKUP_TYPE_NAME(name) #name,
        KV_LOOKUP_TYPES(KV_LOOKUP_TYPE_NAME)
#undef KV_LOOKUP_TYPE_NAME
    };
    static_assert(std::size(names) == LookupTypeCount);
    const auto index = size_t(type);
    return index < std::size(names) ? QString::fromLatin1(names[index]) : QString();
}

std::optional<TkvLookupType> LookupTypeFromName(const QString& name)
{
    for (int type = 0; type < LookupTypeCount; ++type) {
        if (LookupTypeName(TkvLookupType(type)) == name)
            return TkvLookupType(type);
    }
    return std::nullopt;
}

} // namespace kestrin
