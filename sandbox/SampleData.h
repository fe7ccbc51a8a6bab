#pragma once

#include <QString>

namespace kestrin::sandbox {

// Adds the sample ERP databases to a new data folder (kestrin-sandbox --init --sample).
void CreateSampleData(const QString& dataFolder);

// The sample's lookup table and its size, for tests and benchmarks.
constexpr const char* kLookupDatabase = "ERP_Lookup";
constexpr const char* kLookupTable = "tLookupDocuments";
constexpr int kLookupRows = 200000;

} // namespace kestrin::sandbox
