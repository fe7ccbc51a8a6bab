// T-SQL text through the tokenizer and the parser.
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlParser.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin::sandbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Invalid UTF-8 still yields text, with replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        SqlParser(text).ParseBatch();
    } catch (const SqlError&) {
    }
    // Each parse has its own try, so a failing batch parse does not skip the parameter-list parse.
    try {
        SqlParser(text).ParseParameterList();
    } catch (const SqlError&) {
    }
    return 0;
}
