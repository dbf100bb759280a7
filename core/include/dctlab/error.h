// The one error type of dctlab and the texts it carries.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace dctlab {

// An expected failure (a bad file, an I/O error, a missing program, a floating-point fault
// the program reports). what() is the text shown to the user, unchanged.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts of the I/O errors, by the codes the program reports them under.
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kInvalidFilename = "Invalid filename";
inline constexpr const char* kTooManyOpenFiles = "Too many open files";
inline constexpr const char* kFileAccessDenied = "File access denied";
inline constexpr const char* kReadBeyondEndOfFile = "Read beyond end of file";
inline constexpr const char* kDiskFull = "Disk full";

// A source or archive that is a pipe, a device or a socket rather than a file.
inline constexpr const char* kNotARegularFile
    = "Это не обычный файл (канал, устройство или сокет): выберите файл WAV";

// Texts of the floating-point faults.
inline constexpr const char* kInvalidFloatingPointOperation = "Invalid floating point operation";
inline constexpr const char* kFloatingPointDivisionByZero = "Floating point division by zero";

// The user-facing text for a failed system call on `path`: maps errno values to the texts
// above ("I/O error <n>" for the rest). ENOENT becomes "Invalid filename" when the folder of
// `path` is missing too.
std::string IoErrorText(int errnoValue, const std::filesystem::path& path);

// The system's text for a failed call as a message's last words, first letter lowercased:
// "permission denied". For the command line's and the sweep's own messages, which are English.
std::string SystemErrorCause(int errnoValue);

// Throws Error(IoErrorText(errnoValue, path)).
[[noreturn]] void ThrowIoError(int errnoValue, const std::filesystem::path& path);

// The progress gauge's refusal of a maximum below its minimum: "Value must be between
// <minValue + 1> and 2147483647".
std::string GaugeRangeErrorText(int minValue);

} // namespace dctlab
