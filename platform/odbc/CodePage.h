#pragma once

#include "platform/core/CodePageTables.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrin {

// How a connection's 8-bit text columns are read and written: a single-byte code page whose
// bytes all round-trip (undefined bytes included), or UTF-8 for drivers that speak it.
class TextCodec
{
public:
    // "CP1250", "cp1250", "windows-1250", "1250" or "UTF-8"; raises EDatabaseError otherwise.
    static TextCodec ForName(const QString& charset);
    static TextCodec Utf8() { return TextCodec(nullptr); }

    QString Name() const;
    QString Decode(QByteArrayView bytes) const;
    // Raises EConvertError naming the first character the code page cannot hold and `what`.
    QByteArray Encode(const QString& text, const QString& what) const;

private:
    explicit TextCodec(const CodePageTable* table) : m_table(table) {}

    const CodePageTable* m_table; // null for UTF-8
};

} // namespace kestrin
