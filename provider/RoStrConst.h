/*
 * Holds the program's user-visible message texts as compile-time QStringView constants, grouped by
 * the part of the program that shows them. Callers turn one into a QString with toString(), as
 * TRoSQLParser does when it throws ERoSQLError, and fill any %1 to %10 placeholders with
 * QString::arg in number order. The texts are partly Slovenian and partly English. Multi-line
 * texts use \r\n line breaks, which matters wherever they are split or compared.
 */
#pragma once

#include <QStringView>

// The user-visible texts of the data provider framework and the lookup controls.
namespace kestrin::RoStrConst {

// Connection pool
inline constexpr QStringView SInvalidProviderName =
    u"Invalid provider name %1, must be \"%2\" or \"%3\"";
inline constexpr QStringView SConnectionNotOwnedByThread =
    u"Povezava ni bila dodeljena niti, ki jo poskuša sprostiti.";
inline constexpr QStringView SNoCreateConnectionEvent =
    u"Bazen povezav nima določenega dogodka OnCreateConnection.";
// Unlike SInvalidProviderName, this text writes the accepted values into itself and takes only %1,
// the rejected value.
inline constexpr QStringView SInvalidAuthentication =
    u"Neveljaven način prijave %1, mora biti \"auWindows\" ali \"auServer\"";

// SQL parser
inline constexpr QStringView SCannotExtractTableName =
    u"Imena tabele ni bilo moč izluščiti iz SQL stavka. Stavek je bodisi neveljaven bodisi "
    u"prezapleten.";
// Thrown by TRoSQLParser::DateToCharExpr outside Oracle when the mask is anything but YYYYMMDD in
// some letter case.
inline constexpr QStringView SConversionMaskNotSupported = u"Pretvorbena maska ni podprta.";
// Thrown by TRoSQLParser::DateToCharExpr when Dialect is sdUnspecified and the statement is not
// Oracle's.
inline constexpr QStringView SSQLEngineRequired = u"Navesti je potrebno specifičen SQL motor.";

// Data source definitions and the data source list
inline constexpr QStringView SDataSourceMustBeNamed = u"Vir podatkov mora biti imenovan!";
// %1 stands inside single quotes, so the caller passes the bare name.
inline constexpr QStringView SDataSourceNameReserved =
    u"'%1' je rezervirano ime vira podatkov in ne more biti ponovno registrirano.";
inline constexpr QStringView SDataSourceNotLinked = u"Vir podatkov ni povezan z zunanjim virom.";
inline constexpr QStringView SDataSourceWithoutSQL = u"Vir podatkov nima nastavljenega SQL stavka.";
inline constexpr QStringView SDataSourceWithoutSearchField =
    u"Vir podatkov ne vsebuje definicije iskalnega polja.";
inline constexpr QStringView SDataSourceWithoutResultField =
    u"Vir podatkov ne vsebuje definicije polja za rezultat.";
inline constexpr QStringView SDataSourceWithoutColumns =
    u"Vir podatkov ne vsebuje definicije stolpcev.";
inline constexpr QStringView SDataSourceNotDefined =
    u"Vir podatkov '%1' ni definiran v seznamu virov.";
inline constexpr QStringView SDataSourceNameExists = u"Vir podatkov s tem imenom že obstaja: '%1'.";
inline constexpr QStringView SStringValueWithCRLF = u"String value cannot contain CRLF characters.";
// Ten placeholders, %1 to %10. QString::arg reads %10 as its own number, so filling them in order
// fills each one once. Every line of the block ends with \r\n.
inline constexpr QStringView SDataSourceDescription =
    u"Data source:\r\n{\r\n  Name: '%1'\r\n  SearchFields: '%2'\r\n  KeyFields: '%3'\r\n"
    u"  ResultField: '%4'\r\n  DisplayValue: '%5'\r\n  FreeEntryModes: %6\r\n"
    u"  HiddenButtons: %7\r\n  Source: %8\r\n  SQL: '%9'\r\n  DataSet.Name: %10\r\n}";
inline constexpr QStringView SUnnamedDataSet = u"(unnamed)";
inline constexpr QStringView SUnnamedDataSource = u"(Unnamed data source)";
inline constexpr QStringView SUntitledColumn = u"(Untitled column)";

// Filter operators as the filter dialog shows them
inline constexpr QStringView SFilterContains = u"vsebuje";
inline constexpr QStringView SFilterStartsWith = u"se začne";
inline constexpr QStringView SFilterEndsWith = u"se konča";
inline constexpr QStringView SFilterBetween = u"od-do";

// Filter dialog
inline constexpr QStringView SFilterDataSetSource =
    u"TDataSet based data sources are not yet supported by the filter dialog.";
inline constexpr QStringView SFilterSearchField = u"Išči po:";
inline constexpr QStringView SFilterDragHint =
    u"(Povlecite sem vrednost iz stolpca, po katerem želite filtrirati.)";
inline constexpr QStringView SFilterActive = u"Upoštevaj filter pri zgornjem informativnem prikazu";
inline constexpr QStringView SFilterOK = u"Potrdi";
inline constexpr QStringView SFilterCancel = u"Prekliči";
inline constexpr QStringView SFilterRemoveCriterion = u"Odstrani filter";
// None of the percent signs here is followed by a digit, so they are shown as typed and the text
// takes no arguments.
inline constexpr QStringView SFilterDateHint =
    u"Za delno iskanje po datumih uporabite obliko YYYY-MM-DD in posebni znak %.\r\nPrimeri:\r\n"
    u"  2001-09-%, %-%-01, 2001-%-01";

// Data provider and lookup query building
inline constexpr QStringView SPoolNotInitialized = u"Bazen povezav ni inicializiran!";
inline constexpr QStringView SClosedDataset = u"Cannot perform this operation on a closed dataset";
inline constexpr QStringView SNoActiveRecord = u"Ni aktivnega zapisa.";
inline constexpr QStringView SInvalidLocateParameter = u"Neveljaven parameter za Locate.";
inline constexpr QStringView SSearchValueTypeNotSupported =
    u"Podatkovni tip vnosa ni primeren za tekstovno iskanje: %1.";
inline constexpr QStringView SKeyFieldNotFound = u"Polje ključa '%1' ne obstaja.";

// Lookup grid and its popup
inline constexpr QStringView SLookupWaiting = u"(čakam)";
inline constexpr QStringView SLookupNoRecords = u"Ni zapisov, ki bi ustrezali vnosu.";
inline constexpr QStringView SLookupConnecting = u"Povezujem...";
inline constexpr QStringView SLookupFetching = u"Prenašam...";
inline constexpr QStringView SLookupFetchingCount = u"Prenašam... (%1)";
inline constexpr QStringView SLookupFetchingOf = u"Prenašam... (%1 of %2)";
// Takes two values, filled in order as %1 and %2.
inline constexpr QStringView SLookupFetched = u"Prenešenih %1 zapisov v %2 sekundah.";

// Lookup combo box
inline constexpr QStringView SDataSourceNotRegistered =
    u"Vir podatkov '%1' ni globalno registriran.";
inline constexpr QStringView SLookupValueNotInList = u"Vnešene vrednosti ni v seznamu!";
// A \r\n separates the two sentences, and the text takes %1 and %2.
inline constexpr QStringView SLookupFetchLimit =
    u"Prikazanih je %1 zapisov od %2!\r\nUporabite dodatni filter!";
inline constexpr QStringView SLookupMatchBeginning = u"Išči na začetku polja";
inline constexpr QStringView SLookupMatchAnywhere = u"Išči kjerkoli v polju";
inline constexpr QStringView SLookupMatchHighlight = u"Označi najdeni niz";
inline constexpr QStringView SLookupShowDataSource = u"Pokaži nastavitve vira podatkov";
inline constexpr QStringView SLookupFreeEntry = u"Prosti vnos in wildcardi dopuščeni";
inline constexpr QStringView SLookupInfoCaption = u"Data source";
// Five placeholders, %1 to %5, one for each line of the braced block.
inline constexpr QStringView SLookupComboBoxInfo =
    u"ComboBox info:\r\n{\r\n  Name: '%1'\r\n  ClassName: '%2'\r\n  In-place: %3\r\n"
    u"  Free entry: %4\r\n  Read-only: %5\r\n}";

} // namespace kestrin::RoStrConst
