#pragma once

// libcalyra is built with hidden symbols: what carries this mark is its
// public API, and nothing of what lies below it is exported.
#define CALYRA_API __attribute__((visibility("default")))
