/*
 * Keeps a stack of reuse scopes per thread, linked through outer_, with `innermost` at its top.
 * Lookups and offers touch only that top scope, so scopes must end in the reverse order of their
 * creation.
 */
#include "xsd/compilation_reuse.h"

namespace calyra::xsd {

namespace {

thread_local CompilationReuse* innermost = nullptr;

}  // namespace

CompilationReuse::CompilationReuse() : outer_(innermost) { innermost = this; }

CompilationReuse::~CompilationReuse() { innermost = outer_; }

const CompilationReuse::Compiled* reusable_compilation(const std::vector<std::string>& sources) {
    if (!innermost) return nullptr;
    // Sources are compared as whole lists, so their order counts.
    for (const auto& compiled : innermost->compiled_)
        if (compiled->sources == sources) return compiled.get();
    return nullptr;
}

bool reuse_is_active() { return innermost != nullptr; }

void offer_compilation(CompilationReuse::Compiled compiled) {
    if (!innermost || reusable_compilation(compiled.sources)) return;
    // Each entry has its own allocation, so pointers handed out earlier survive the vector's
    // growth.
    innermost->compiled_.push_back(std::make_unique<CompilationReuse::Compiled>(std::move(compiled)));
}

}  // namespace calyra::xsd
