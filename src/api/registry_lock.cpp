/*
 * Gives all callers one recursive mutex, created on first use.
 */
#include "api/registry_lock.h"

namespace calyra {

std::recursive_mutex& schema_registry_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace calyra
