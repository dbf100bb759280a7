// The one argument loop of dctlab-cli's commands: options with or without a value, and the
// operands (file names) between them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bad usage: the message, then the usage text, exit status 2.
struct UsageError {
    std::string message;
};

// One option of a command. `apply` gets the option's value (the next argument) when it takes
// one, an empty view when not. An option that ends the walk (a request for help) leaves the
// arguments after it unread.
struct CommandOption {
    std::string_view name;
    bool takesValue = false;
    std::function<void(std::string_view value)> apply;
    bool endsWalk = false;
};

// Walks args[1...] (args[0] names the command). An argument that does not start with '-', any
// argument after "--", and, when `loneDashIsOperand`, a lone "-" are operands, given to
// `operand` in order. Throws UsageError for "<option> needs a value" and "unknown option
// '<argument>'".
void WalkArguments(std::span<const std::string_view> args, std::span<const CommandOption> options,
    const std::function<void(std::string_view)>& operand, bool loneDashIsOperand);

// The refusal of an empty operand.
inline constexpr const char* kEmptyFileName = "an empty file name was given";

// A whole decimal number (as std::stoi reads one, with nothing after it); nothing otherwise.
std::optional<int> WholeNumber(std::string_view text);

// The value of `option` as a whole number that `allowed` accepts. Throws UsageError for
// "<option> needs a number, not '<text>'" and "<option> <text> is not offered".
int ParseChoice(std::string_view option, std::string_view text, bool (*allowed)(int));

// `file` as an absolute path, so that outputs named after it do not depend on the current
// folder. Throws dctlab::Error when the current folder cannot be read.
std::filesystem::path AbsoluteSource(const std::filesystem::path& file);
