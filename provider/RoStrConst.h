#pragma once

#include <QStringView>

// The user-visible texts of the data provider framework and the lookup controls.
namespace kestrin::RoStrConst {

// Connection pool
inline constexpr QStringView SInvalidProviderName =
    u"Invalid provider name %1, must be \"%2\" or \"%3\"";
inline constexpr QStringView SConnectionNotOwnedByThread =
    u"Povezava ni bila dodeljena niti, ki jo poskuša sprostiti.";

// SQL parser
inline constexpr QStringView SCannotExtractTableName =
    u"Imena tabele ni bilo moč izluščiti iz SQL stavka. Stavek je bodisi neveljaven bodisi "
    u"prezapleten.";
inline constexpr QStringView SConversionMaskNotSupported = u"Pretvorbena maska ni podprta.";
inline constexpr QStringView SSQLEngineRequired = u"Navesti je potrebno specifičen SQL motor.";

} // namespace kestrin::RoStrConst
