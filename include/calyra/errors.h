#pragma once

#include <stdexcept>
#include <string>

#include "calyra/export.h"

namespace calyra {

// Every failure of the system carries its user-facing message as what().
// The categories matter only where a caller tells them apart; catching
// Error catches every one of them.
class CALYRA_API Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad versions, options, input names and the like.
class CALYRA_API ValueError : public Error {
public:
    using Error::Error;
};

// A schema-level failure of a DCC document (thrown, never collected).
class CALYRA_API DccSchemaError : public ValueError {
public:
    using ValueError::ValueError;
};

// An unpublished release, a missing cache folder.
class CALYRA_API NotFoundError : public Error {
public:
    using Error::Error;
};

class CALYRA_API RuntimeError : public Error {
public:
    using Error::Error;
};

class CALYRA_API TypeError : public Error {
public:
    using Error::Error;
};

class CALYRA_API NotImplementedError : public Error {
public:
    using Error::Error;
};

}  // namespace calyra
