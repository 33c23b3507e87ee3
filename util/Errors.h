#pragma once
// The exception types the system raises. Messages are 8-bit texts in the
// process code page, as every text of the core.

#include <stdexcept>
#include <string>

namespace kv {

// Base of every error the system raises on purpose.
class EKVError : public std::runtime_error {
 public:
  explicit EKVError(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// An input/output failure with the platform's error code (3: path not found).
// CauseSaid is false for the class library's own short texts ("Datei <path>
// kann nicht erstellt werden"), which callers complete with the system's
// reason (FileErrorText in util/Folders.h).
class EInOutError : public EKVError {
 public:
  enum TCause { CauseSaid, CauseNotSaid };
  EInOutError(const std::string& message, int errorCode, TCause cause = CauseSaid)
      : EKVError(message), ErrorCode(errorCode), Cause(cause) {}
  int ErrorCode;
  TCause Cause;
};

// A text that does not read as the asked-for type.
class EConvertError : public EKVError {
 public:
  using EKVError::EKVError;
};

// A value asked for as a class it is not.
class EInvalidCast : public EKVError {
 public:
  using EKVError::EKVError;
};

}  // namespace kv
