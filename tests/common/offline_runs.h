#pragma once

#include <string>
#include <vector>

#include "common/offline.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::testing {

// Runs of the built programs with no network, in a work folder and with a
// schema cache of their own; a test fixture derives from it.
class OfflineRuns {
protected:
    ProgramResult run_offline(const std::string& program, const std::vector<std::string>& args) const {
        std::vector<std::string> environment = offline.environment();
        environment.push_back("XDG_CACHE_HOME=" + cache.path().string());
        return run_program(built_program(program), args, "", work.path(), environment);
    }

    NoNetwork offline;
    TempDir cache;
    TempDir work;
};

}  // namespace calyra::testing
