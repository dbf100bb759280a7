/*
 * Parses the command lines of the program's commands. WalkArguments sorts each argument into an
 * option, an option's value or an operand, and calls the matching entry of the caller's option
 * table or the operand callback. WholeNumber and ParseChoice turn option text into checked
 * integers. AbsoluteSource ties file operands to the current folder. Bad usage ends in UsageError,
 * and an unreadable current folder in dctlab::Error.
 */
#include "command_arguments.h"

#include "dctlab/error.h"

#include <algorithm>
#include <exception>
#include <system_error>

void WalkArguments(std::span<const std::string_view> args, std::span<const CommandOption> options,
    const std::function<void(std::string_view)>& operand, bool loneDashIsOperand)
{
    // Once "--" has been seen, every later argument is an operand, even "-x" or "--help".
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Without `loneDashIsOperand`, a lone "-" falls through to the option lookup and is
        // refused as an unknown option.
        if (optionsEnded || !arg.starts_with("-") || (loneDashIsOperand && arg == "-")) {
            operand(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true; // a file name may start with a dash
            continue;
        }
        const auto option = std::ranges::find(options, arg, &CommandOption::name);
        if (option == options.end())
            throw UsageError { "unknown option '" + std::string(arg) + "'" };
        std::string_view value;
        if (option->takesValue) {
            if (i + 1 >= args.size())
                throw UsageError { std::string(arg) + " needs a value" };
            // The value is consumed here, so the loop skips it: for "--block 64", i moves onto
            // "64" and the next round starts after it.
            value = args[++i];
        }
        option->apply(value);
        if (option->endsWalk)
            return;
    }
}

std::optional<int> WholeNumber(std::string_view text)
{
    try {
        std::size_t used = 0;
        // std::stoi throws when there are no digits or the value is out of int range; both are
        // caught below and give nothing.
        const int value = std::stoi(std::string(text), &used);
        // "64x" uses 2 of 3 characters and is refused; "64" uses both of its 2.
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

int ParseChoice(std::string_view option, std::string_view text, bool (*allowed)(int))
{
    const auto value = WholeNumber(text);
    if (!value)
        throw UsageError { std::string(option) + " needs a number, not '" + std::string(text)
            + "'" };
    if (!allowed(*value))
        throw UsageError { std::string(option) + " " + std::string(text) + " is not offered" };
    return *value;
}

std::filesystem::path AbsoluteSource(const std::filesystem::path& file)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    if (ec)
        throw dctlab::Error("the current folder cannot be read, so '" + file.string()
            + "' cannot be found: give its full path");
    return absolute;
}
