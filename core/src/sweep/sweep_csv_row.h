// One row of a sweep CSV as the reader hands it to the column table's read functions: its fields
// by column name, each read and checked where it is used, every refusal naming line and column.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace dctlab::detail {

// A field's text as an error message quotes it: cut short, so that a huge field makes a short
// message.
std::string Shown(std::string_view text);

class SweepCsvRow {
public:
    SweepCsvRow(const std::vector<std::string>& fields,
        const std::unordered_map<std::string, std::size_t>& columns, std::size_t line)
        : fields_(fields)
        , columns_(columns)
        , line_(line)
    {
    }

    // Throws Error("line N, column C: why").
    [[noreturn]] void Fail(const char* column, const std::string& why) const;

    // The column's text; nothing when the header lacks the column or the field is empty.
    std::optional<std::string_view> Text(const char* column) const
    {
        const auto found = columns_.find(column);
        if (found == columns_.end() || fields_[found->second].empty())
            return std::nullopt;
        return std::string_view(fields_[found->second]);
    }

    // A whole number (an integral Number) or a decimal one: "inf", "-inf" and "nan" as the
    // writers spell them.
    template <class Number> std::optional<Number> Parsed(const char* column) const
    {
        const auto text = Text(column);
        if (!text)
            return std::nullopt;
        Number value {};
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error != std::errc() || end != text->data() + text->size())
            Fail(column,
                Shown(*text)
                    + (std::is_integral_v<Number> ? " is not a whole number" : " is not a number"));
        return value;
    }
    template <class Int> std::optional<Int> Whole(const char* column) const
    {
        return Parsed<Int>(column);
    }
    std::optional<double> Real(const char* column) const { return Parsed<double>(column); }

    // An entropy in bits per 16-bit value: 0 to 16.
    std::optional<double> Entropy(const char* column) const;

    // A ratio as HundredthsText writes it ("3", "3.5", "3.57"), in hundredths.
    std::optional<std::int64_t> Hundredths(const char* column) const;

    // "true" or "false".
    std::optional<bool> Flag(const char* column) const;

    // A rate (kbit/s or bits per sample): a number from 0 to what any file's size allows.
    std::optional<double> Rate(const char* column) const;

private:
    const std::vector<std::string>& fields_;
    const std::unordered_map<std::string, std::size_t>& columns_;
    std::size_t line_;
};

} // namespace dctlab::detail
