#pragma once

#include "platform/core/StringList.h"
#include "provider/RoDataProvider.h"

namespace kestrin {

// The one SELECT statement of a lookup, built from its open parameters: the data source's own
// statement with a search or key condition, an order and named parameters.
class TRoLookupSQL
{
public:
    // params: the provider's stored open parameters (a date search that does not read as a date
    // turns their hint to dhGeneric). dialect: sdSQLServer or sdOracle, sdUnspecified for a
    // dataset. keySortDescending: the direction of document keys in the order.
    TRoLookupSQL(TRoDataProviderOpenParams& params, TRoSQLDialect dialect, bool useDocumentKeys,
                 bool keySortDescending);

    // The server version the text search's LIKE conditions depend on (Oracle).
    QString ServerVersion;

    // The statement for the lookup mode, its values in statement, the key values of the row to
    // locate in locate (key modes).
    QString Build(TRoParamsEx& statement, TRoParamsEx& locate, bool trim);
    // The statement with the mapped key columns added and the values passed through the data
    // source's field mapping.
    QString Finalize(const QString& sql, TRoParamsEx& statement);
    // The order the statement uses.
    const TRoSQLOrderBy& OrderUsed() const { return m_mainOrder; }

    // The typed text as a LIKE pattern for the dialect: escaped unless wildcards are allowed,
    // with "%" at its end (beginning) or both ends (anywhere).
    static QString SearchPattern(const TRoDataProviderOpenParams& params, TRoSQLDialect dialect);
    // The condition that finds the row of the value (positionMode: the rows from it on), its
    // values added to list; orderKey receives the column to order by, if any.
    QString KeyCondition(TRoParams& list, bool trim, bool descending, bool positionMode,
                         QString& orderKey);

private:
    QString KeyList(TRoParams& list, const QStringList& fields, bool trim);
    void BuildOrders();
    QString KeyModeSQL(TRoParamsEx& statement, TRoParamsEx& locate, bool trim);
    QString TextSearchSQL(TRoParamsEx& statement);
    QString OrderedSQL(TRoSQLParser& parser);
    QString CombinedWhere(const QString& own, const QString& condition) const;

    TRoDataProviderOpenParams& m_params;
    const TRoDataSourceInfo& m_source;
    const TRoSQLDialect m_dialect;
    const bool m_useDocumentKeys;
    const bool m_keySortDescending;
    StringList m_mapping;
    TRoSQLOrderBy m_mainOrder;
    TRoSQLOrderBy m_fieldOrder;
    bool m_descending = false;
    bool m_invalidKey = false; // the value cannot be a key of the result field
};

// The number the client library gives the variant type of value (3 for a 32-bit integer).
int VariantTypeNumber(const Variant& value);
// Whether text matches a LIKE pattern ("%", "_", "[set]"), ignoring case.
bool MatchesLike(const QString& text, const QString& pattern);

} // namespace kestrin
