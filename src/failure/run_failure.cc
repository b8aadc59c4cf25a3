#include "failure/run_failure.h"

namespace defmorph::failure {

std::string_view failureText(Failure failure) {
  switch (failure) {
    case Failure::IllegalFunctionCall:
      return "Illegal function call";
    case Failure::Overflow:
      return "Overflow";
    case Failure::OutOfMemory:
      return "Out of memory";
    case Failure::TypeMismatch:
      return "Type mismatch";
    case Failure::OutOfStringSpace:
      return "Out of string space";
    case Failure::DeviceFault:
      return "Device fault";
    case Failure::BadFileNameOrNumber:
      return "Bad file name or number";
    case Failure::FileNotFound:
      return "File not found";
    case Failure::DeviceIoError:
      return "Device I/O error";
    case Failure::DiskFull:
      return "Disk full";
    case Failure::InputPastEndOfFile:
      return "Input past end of file";
    case Failure::BadFileName:
      return "Bad file name";
    case Failure::TooManyFiles:
      return "Too many files";
    case Failure::DeviceUnavailable:
      return "Device unavailable";
    case Failure::PermissionDenied:
      return "Permission denied";
    case Failure::DiskNotReady:
      return "Disk not ready";
    case Failure::DiskMediaError:
      return "Disk-media error";
    case Failure::PathFileAccessError:
      return "Path/File access error";
    case Failure::PathNotFound:
      return "Path not found";
  }
  return "Unknown failure";
}

}  // namespace defmorph::failure
