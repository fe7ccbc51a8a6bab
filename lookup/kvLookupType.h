/*
 * Keeps every lookup type in one X-macro list, KV_LOOKUP_TYPES, which applies the macro X it is
 * given to each identifier in turn. The list expands here into the enumerators of TkvLookupType
 * and, in the matching source file, into the table of names behind LookupTypeName. Because both
 * come from one list in one order, the enum and its names stay in step. Each type's ordinal is its
 * position in the list: ltEmpty is 0, ltMS 1, ltCarPostopek 2, and so on. LookupTypeCount closes
 * the range, and the module registers one data source per ordinal under its name.
 */
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrin {

// The code lists an application can register, in their stored order (ordinals 0 to 432);
// ltEmpty means that no lookup type is set.
// clang-format off
#define KV_LOOKUP_TYPES(X) \
    X(ltEmpty) X(ltMS) X(ltCarPostopek) X(ltCarTipPoreklo) X(ltCarVrstDaj) X(ltCarVrstPosla) \
    X(ltCarinarnica) X(ltCarStrosek) X(ltCarTarifa) X(ltDelovnoRazmerje) X(ltDobavitelj) \
    X(ltDrzava) X(ltDrzavaISO) X(ltKupDob) X(ltRMANapaka) X(ltPrometIsci) X(ltPrometIsciView) \
    X(ltPrometHRNKView) X(ltKontOs) X(ltKontOsUser) X(ltKontOsUserEmail) X(ltNarocIsci) \
    X(ltNarocIsciView) X(ltVPD) X(ltDrzavaSifraISO) X(ltDrzavaSifraIntra) X(ltEM) X(ltEmbal) \
    X(ltEmbalVrsta) X(ltHefTehnoAlt) X(ltHESetSubjBC) X(ltSerijskaP) X(ltDokumentBC) X(ltTRRBC) \
    X(ltTRRBCN) X(ltKlasif) X(ltKlasifPrim) X(ltKlasifSek) X(ltKnjKljuc) X(ltKoledarVZ) \
    X(ltKonto) X(ltKontoObv) X(ltKontoLT) X(ltKontoObvLT) X(ltKontoOs) X(ltKupec) X(ltMSA) \
    X(ltMSN) X(ltMSNA) X(ltMSK) X(ltMSService) X(ltMSForm) X(ltMSStolpci) X(ltNacDost) \
    X(ltNacDostAll) X(ltNacPlac) X(ltInstrPlac) X(ltIzvrPlac) X(ltNarocStatus) X(ltObcina) \
    X(ltObrMera) X(ltOddelek) X(ltOddelekAct) X(ltOdDel) X(ltOdFazaObr) X(ltOdRazred) \
    X(ltOdPrisp) X(ltOdSifraVirman) X(ltOdVrstaDela) X(ltOdVrstDoh) X(ltOdVrstZas) \
    X(ltOSAmortSk) X(ltOSKlasif) X(ltOSLokacije) X(ltOSProm) X(ltOSSre) X(ltOSSreNaziv2) \
    X(ltOSSreProm) X(ltOSStatus) X(ltOSVrsta) X(ltPoslDogBlg) X(ltPoslDogCarIzd) \
    X(ltPoslDogReval) X(ltPoslDogCarIzdKV) X(ltPoslDogECL) X(ltPoslDogIS) X(ltPoslDogGK) \
    X(ltPoslDogSC) X(ltPoslDogAvans) X(ltPoslDogRMAIzd) X(ltPoslDogZaracIzd) X(ltPoslDogTD) \
    X(ltPoslDogLik) X(ltPoslDogLikTuj) X(ltPoslDogNarDob) X(ltPoslDogNarKup) X(ltPoslDogOD) \
    X(ltPoslDogPrometProiz) X(ltPoslDogProiz) X(ltPoslDogPromet) X(ltPoslDogPrometIzd) \
    X(ltPoslDogPrometIzdPOS) X(ltPoslDogPlan) X(ltPoslDogTip) X(ltPoslDogVrstaDejavnosti) \
    X(ltPoslDogPrometPre) X(ltPoslDogPrometPreIzd) X(ltPoslDogPrometIzdPrn) X(ltPoslDogPOS) \
    X(ltPoreklo) X(ltReport) X(ltReportWithLoc) X(ltRunSQL) X(ltRunSQLPost) X(ltSDKIP) \
    X(ltSDKModel) X(ltSDKNamen) X(ltSDKOZ) X(ltSDKSedez) X(ltSklad) X(ltSkladAct) \
    X(ltSkladSklad) X(ltSkladLocKalk) X(ltSifDejavnost) X(ltOdpadEmbal) X(ltOdpadEEOprem) \
    X(ltIzrGume) X(ltEEOprema) X(ltEmbalSLOPAK) X(ltNacPlacZbirCen) X(ltMoveCosts) \
    X(ltSifraValuta) X(ltSubjektBankaDom) X(ltSubjektBankaDomObv) X(ltSubjektBankaTuj) \
    X(ltSubjektBankaRacun) X(ltSubjPerInv) X(ltFrekvenca) X(ltDBStatus) X(ltZCVrstaPosla) \
    X(ltGarnishmentPerson) X(ltSubjSkis) X(ltSTRN) X(ltSTRNKlasif) X(ltSTRNO) X(ltSTRNOOdd) \
    X(ltSTRNN) X(ltSTRNStatus) X(ltTarSt) X(ltTekstIzj) X(ltTekstIzjNaz) X(ltTemeStev) \
    X(ltAcctTransItemDocs) X(ltAcctTransItemStatus) X(ltDENotes) X(ltTipPartDob) X(ltTipPartKup) \
    X(ltTipPart) X(ltTujPriOdl) X(ltVrstaMS) X(ltZaposlen) X(ltZaposlenID) X(ltZaposlenIDAct) \
    X(ltUstanova) X(ltUstanovaAct) X(ltValutaSifra) X(ltPosta) X(ltPostaISO) X(ltPoslDog) \
    X(ltSubj) X(ltSubjAct) X(ltSubjNaziv2) X(ltSubjNaziv3) X(ltValuta) X(ltPoljubnoPolje) \
    X(ltPoljubnoPoljeValue) X(ltBanka) X(ltBankaAct) X(ltBankaDelavec) X(ltBilanca) X(ltBudget) \
    X(ltCarECL) X(ltCarECLView) X(ltCarPariteta) X(ltCarParitetaTip) X(ltPrimValuta) \
    X(ltTemeFormKnj) X(ltVrstaBlgPI) X(ltUpnRFCodes) X(ltTaxProfit) X(ltHRBankaDelavecSam) \
    X(ltHRBankaDelavecAct) X(ltHRBeneDoba) X(ltHRDavcnaIzpostava) X(ltHRDejavnost) \
    X(ltHRDelavec) X(ltHRDelavec2) X(ltHRDelavecOD) X(ltHRDelavecOD1) X(ltHRJobRisks) \
    X(ltHRDelovniCas) X(ltHRDelovnoMesto) X(ltHRDelovnoRazmerje) X(ltHRDMIDDelMesto) \
    X(ltHRDnevnica) X(ltHRDopustLeto) X(ltHRDopustTip) X(ltHREvidencaTip) X(ltHREvidencaTip_Vsi) \
    X(ltHRFormuleDopust) X(ltHRIdentifikator) X(ltHRIzdajDelDov) X(ltHRIzobIzobrazba) \
    X(ltHRIzobIzvajalec) X(ltHRIzobrazba) X(ltHRKadriPotreba) X(ltHRKandidati) X(ltHRKartica) \
    X(ltHRWorkPermitType) X(ltHRWorkPermitName) X(ltHRKlasifikacijaSol) X(ltHRKoledar) \
    X(ltHRKoledarSif) X(ltHRKoledarK) X(ltHRKoledarSif_Vsi) X(ltHRKoledarVZ) X(ltHRKoledarVZUra) \
    X(ltHRKoledarVZUra_Vsi) X(ltHRMaticnaNasePodjetje) X(ltHRObcinaSamo) X(ltHRObdobje) \
    X(ltHRObdobje_Desc) X(ltHRSetKlasiusP) X(ltHRSetKlasiusSRV) X(ltHRObdobjeIzplacila) \
    X(ltHRObdobjeOd) X(ltHRObmocje) X(ltHRObracun) X(ltHROdDelZaposlen) X(ltHROdDnevnik) \
    X(ltHRBooklets) X(ltHRTypeDocs) X(ltHRObracunPeriod) X(ltHROdFazaObr_L) X(ltHROdObrPromAr) \
    X(ltHROdObrKonacni) X(ltHRODRazred) X(ltHRODTipKredita) X(ltHRODVrstZas) X(ltHROsSre) \
    X(ltHROsSreDB) X(ltHROsSre_Tip) X(ltHRPodEnota) X(ltHRPodlagaZavarovanja) X(ltHRPoklic) \
    X(ltHRPoklicNPK) X(ltHRPoklicSKP) X(ltHRPoslDogBlgIzd) X(ltHRPoslDogBlgPre) \
    X(ltHRPoslDogPotNal) X(ltHRPotNal) X(ltHRPrefix) X(ltHRRelacija) X(ltHRSifraKoledar) \
    X(ltHRSifraObcine) X(ltHRSindikat) X(ltHRStatus) X(ltHRSetProfEduc) X(ltHRSubjektBanka) \
    X(ltHRSubjektSindikat) X(ltHRSubjRacDom) X(ltHRSetSpecInsu) X(ltHRVzrokPrenehanja) \
    X(ltHRVzrokPrenehanja2) X(ltHRSlryET) X(ltHRSlryETAct) X(ltHRSlryWorkType) \
    X(ltHRSlry_L_IncomeType) X(ltHRInspect) X(ltHRCountry) X(ltHROdFazaObr_T) X(ltHRCitizenship) \
    X(ltHROriginCountry) X(ltHROriginCitizenship) X(ltHROdsotnost) X(ltHROblikePoskodbe) \
    X(ltHRVzrokiPoskodbe) X(ltHRNastanPoskodbe) X(ltHRTrvlCurrency) X(ltHRTemeStev) \
    X(ltHRTrvlItem) X(ltHRRegionalOffice) X(ltHRCalendarETTrvl) X(ltHRTrvlStatus) X(ltHRCantons) \
    X(ltHROptSubj) X(ltHRTrvlTypeOtherCost) X(ltHRObracunNotPost) X(ltHRIzpMesta) X(ltHRPosta) \
    X(ltHRObracunNotEvi) X(ltHRVzrokVstopa) X(ltHRIncomeTypesREK) X(ltHRWorkerUCN) \
    X(ltHRWorkerOIB) X(ltHRDiseasesClassif) X(ltHRSetJobStandType) X(ltHRSetJobStand) \
    X(ltHRSetJobTaskType) X(ltHRSetJobTask) X(ltHRSetJobCompet) X(ltHRSetJobFulfilm) \
    X(ltHRSetJobImportan) X(ltHRCommAgree) X(ltHRFamilyMembers) X(ltHRSetVSPIPremClass) \
    X(ltHRPrsnStatusRegB) X(ltHRSetEval1) X(ltHRSetEval2) X(ltHRLeader) X(ltHRSetVSPI) \
    X(ltHRDavcnaVDC) X(ltHRProtectEquip) X(ltHROsnSreDrobInv) X(ltHRInspect1) X(ltHRInspect3) \
    X(ltHRInspect23) X(ltHFResurs) X(ltHFResursType) X(ltHFRules) X(ltHFIncomeGroup) \
    X(ltHFSlryET) X(ltHFWorkerRegNo) X(ltHFWOSE) X(ltHFWOMF) X(ltHFWorker) X(ltHFCalendar) \
    X(ltHFCalendarEntryType) X(ltHFPlan) X(ltHFPlanItem) X(ltHFFormula) X(ltHFDocTypWO) \
    X(ltHFDocTypPlan) X(ltHFDocTypWOSupp) X(ltHFDocTypSupp) X(ltHFTools) X(ltHFHoldUps) \
    X(ltHFWorkEquip) X(ltHFWorkProcess) X(ltHFWOMF_RDEI) X(ltHFRulesType) X(ltHFBuyOrder) \
    X(ltHFWOSEMF) X(ltHFBuyOrdWO) X(ltHFSetItemPrst) X(ltHFSetItemProduct) X(ltHFPrstStatus) \
    X(ltHFScraps) X(ltHFWOExGetWOItem) X(ltHFWOExGetAllItem) X(ltHFResursWorker) \
    X(ltHFResursWorkerRegNo) X(ltHFSIOper) X(ltHFSIMat) X(ltHFDept) X(ltHFCostDrv) \
    X(ltHFRegOperAdd) X(ltHFRegWrkrAdd) X(ltHFPrstHistIdent) X(ltRMAclose) X(ltKupecNaziv2) \
    X(ltKupecNaziv3) X(ltKupecKoda) X(ltKoda) X(ltRegija) X(ltUprEnota) X(ltNacPlac2) \
    X(ltUserGroup) X(ltCarSifHR) X(ltPrometIsciZbirIntView) X(ltSQLI) X(ltTable) X(ltMunicip) \
    X(ltBCPurpose) X(ltDobaviteljNaziv2) X(ltSkladNaziv2) X(ltPoslDogPer) X(ltHEdebtCollCont) \
    X(ltHROSSrePomVozila) X(ltHRSlryBaseCG) X(ltPAKoledarVZ) X(ltPrometIsciIzd) \
    X(ltPrometIsciPre) X(ltPASetDocTypeStatP) X(ltKupecOIB) X(ltPASetDocTypeStat) \
    X(ltSubjectOIB) X(ltTouchProfile) X(ltHRJobDangerMean) X(ltHRReasonTrain) X(ltHRPrsnAddDoc) \
    X(ltCity) X(ltActiveLoyaltyCard) X(ltLoyaltySubjectGroup) X(ltLoyaltyProgram) \
    X(ltLoyaltySubject) X(ltUserAresKey) X(ltPrometIsciStornoPre) X(ltPrometIsciStornoIzd) \
    X(ltPayOrderStatus) X(ltMSWarehouse) X(ltMSWarehouseStock) X(ltShareCodeBookTables) \
    X(ltShareDatabases) X(ltTodoType) X(ltPoslDogLT) X(ltPoslDogGroup) X(ltHETypeDocu) \
    X(ltOdpadEmbalYU) X(ltRetailOddelek) X(ltPOSDelavec) X(ltPAClassifSch) X(ltPAMailTask) \
    X(ltPAMailGroup) X(ltPrometIsciFA) X(ltFiscalWorkPlace) X(ltDEInsuranceTypes) \
    X(ltAccountPlan) X(ltSetAccount) X(ltPrometIsciPOSStornoIzd) X(ltZaposlenServiser) \
    X(ltLangID) X(ltZEPrsnJob)
// clang-format on

enum class TkvLookupType : uint16_t {
// Turns each entry into an enumerator followed by a comma; the trailing comma after the last one
// is allowed in an enum. No enumerator has an explicit value, so each is one more than the one
// before. Inserting or removing an entry therefore renumbers every later type. Stored forms read
// types by name through LookupTypeFromName and are unaffected, but any value kept as a number
// would then name a different type. The macro is undefined right after the expansion so it cannot
// clash with the names table's own macro.
#define KV_LOOKUP_TYPE_ENUMERATOR(name) name,
    // The list is expanded with the same X as the names table uses in order, so enumerator n and
    // names[n] are always the same identifier. The uint16_t underlying type leaves ample room for
    // the ordinals.
    KV_LOOKUP_TYPES(KV_LOOKUP_TYPE_ENUMERATOR)
#undef KV_LOOKUP_TYPE_ENUMERATOR
};

// The count is derived from the last enumerator, so it is correct only while ltZEPrsnJob is the
// final entry. A type appended after it would be skipped by every loop bounded by this count, such
// as data-source registration and LookupTypeFromName. The static_assert in LookupTypeName compares
// this count with the size of the names table and fails the build when they differ. Callers loop
// over int values 0 to LookupTypeCount - 1 and cast each back to TkvLookupType.
inline constexpr int LookupTypeCount = int(TkvLookupType::ltZEPrsnJob) + 1;

// The identifier of a lookup type ("ltKupec").
QString LookupTypeName(TkvLookupType type);
// The lookup type of an identifier, as a stored form writes it; nothing for an unknown one.
std::optional<TkvLookupType> LookupTypeFromName(const QString& name);

} // namespace kestrin
