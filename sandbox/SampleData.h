#pragma once

#include <QString>

namespace kestrin::sandbox {

// Adds the sample ERP databases to a new data folder (kestrin-sandbox --init --sample).
void CreateSampleData(const QString& dataFolder);

} // namespace kestrin::sandbox
