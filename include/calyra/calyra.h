#pragma once

// Calyra's public API: open a certificate, check it, convert it, verify and
// sign it, render it, and compute with D-SI units. Link Calyra::calyra
// (CMake) or `pkg-config --libs calyra`.

#include "calyra/check.h"
#include "calyra/checker.h"
#include "calyra/conversion.h"
#include "calyra/document.h"
#include "calyra/errors.h"
#include "calyra/finding.h"
#include "calyra/releases.h"
#include "calyra/rendering.h"
#include "calyra/signatures.h"
#include "calyra/unit.h"
#include "calyra/version.h"
