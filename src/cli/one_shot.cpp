#include "cli/one_shot.h"

#include <malloc.h>

#include <exception>
#include <iostream>

#include "calyra/cache.h"
#include "support/errors.h"
#include "support/process_lifetime.h"

namespace calyra::cli {
namespace {

// Reading a document frees its memory at the top of the heap. The C library
// would give that back to the system after each document and take it again
// for the next, a page fault for every 4 KB: dcc-check spent as long on that
// as on validating. A few megabytes of headroom kept at the top end the
// churn; only pages in use count towards the memory a run holds.
void keep_heap_headroom() {
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

void prepare_process() {
    mark_process_one_shot();
    keep_heap_headroom();
    prepare_cache_dir();  // a failure only matters to the actions that need the cache
}

}  // namespace

int run_program(Command command, int argc, char** argv) {
    prepare_process();
    return run_command(command, Arguments(argv + 1, argv + argc), {std::cin, std::cout, std::cerr});
}

int run_one_shot(CommandEntry entry, int argc, char** argv) {
    set_process_arguments(argc, argv);
    try {
        prepare_process();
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
