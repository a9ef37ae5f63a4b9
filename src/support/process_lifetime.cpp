/*
 * Keeps one process-wide flag, atomic so any thread may read it, that starts false and is never
 * cleared here.
 */
#include "support/process_lifetime.h"

#include <atomic>

namespace calyra {
namespace {

std::atomic<bool> one_shot{false};

}  // namespace

void mark_process_one_shot() { one_shot = true; }

bool process_is_one_shot() { return one_shot; }

}  // namespace calyra
