#pragma once

#include <stdexcept>
#include <string>

namespace calyra {

// Every failure of the system carries its user-facing message as what().
// The categories matter only where a caller tells them apart.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad versions, options, input names and the like.
class ValueError : public Error {
public:
    using Error::Error;
};

// A schema-level failure of a DCC document (thrown, never collected).
class DccSchemaError : public ValueError {
public:
    using ValueError::ValueError;
};

// An unpublished release, a missing cache folder.
class NotFoundError : public Error {
public:
    using Error::Error;
};

class RuntimeError : public Error {
public:
    using Error::Error;
};

class TypeError : public Error {
public:
    using Error::Error;
};

class NotImplementedError : public Error {
public:
    using Error::Error;
};

}  // namespace calyra
