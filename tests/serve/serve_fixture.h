#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calyra/cache.h"
#include "common/temp_dir.h"

namespace calyra::testing {

// The schema cache of the whole test program: a temporary XDG_CACHE_HOME
// holding the small fixture release 9.1.0. Set up before any test, since
// the cache root is fixed once per process; no schema may come from the
// network (the release address points at a closed port).
class ServeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        setenv("XDG_CACHE_HOME", home_->path().c_str(), 1);
        setenv("CALYRA_DCC_RELEASE_URL", "http://127.0.0.1:9/dcc/v{version}/dcc.xsd", 1);
        setenv("CALYRA_SCHEMA_LOCATIONS", "none", 1);
        const std::filesystem::path release = home_->path() / "Calyra" / "9.1.0";
        std::filesystem::create_directories(release);
        std::filesystem::copy_file(std::string(CALYRA_TEST_DATA) + "/content/dcc.xsd", release / "dcc.xsd");
        prepare_cache_dir();
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};

inline std::string fixture_certificate() {
    return read_file(std::string(CALYRA_TEST_DATA) + "/content/cert.xml");
}

}  // namespace calyra::testing
