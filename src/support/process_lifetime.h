#pragma once

namespace calyra {

// A one-shot program ends as soon as its one command is done. Objects that
// would only hand memory back on the way out may then leave that to the
// operating system: freeing a compiled schema piece by piece costs about a
// tenth of a whole short run. The interactive shell never says so.
void mark_process_one_shot();
bool process_is_one_shot();

}  // namespace calyra
