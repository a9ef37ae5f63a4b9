#pragma once

#include <mutex>

namespace calyra {

// Held while a schema is built, completed for a document or writes XML:
// all of these use the process-wide prefix registry and the schema cache,
// whichever Checker or conversion in the process does it.
std::recursive_mutex& schema_registry_mutex();

}  // namespace calyra
