// Builds one index bag of the sample database over its finished table with
// the table layer's index engine.
#pragma once
#include <string>

#include "tools/sampledb/sample_model.h"

namespace sampledb {

void buildBag(const std::string& dir, const BagSpec& bag);

}  // namespace sampledb
