#include "cli/one_shot.h"

#include <exception>
#include <iostream>

#include "calyra/cache.h"
#include "support/errors.h"
#include "support/process_lifetime.h"

namespace calyra::cli {

int run_one_shot(CommandEntry entry, int argc, char** argv) {
    set_process_arguments(argc, argv);
    mark_process_one_shot();
    try {
        prepare_cache_dir();  // a failure only matters to the actions that need the cache
        entry({});
        std::cout.flush();
        return 0;
    } catch (const ParserExit& exit) {
        return exit.status;
    } catch (const std::exception& failure) {
        std::cout.flush();
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

}  // namespace calyra::cli
