// What the parser found on the command line, by argument id, before it becomes records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "src/cli/geometry.hpp"

namespace zembrio::cli {

// A parsed value: a flag, a path or text, a count, a geometry pair or a float.
using Value = std::variant<bool, std::string, std::uint32_t, Origin, Size, double>;

struct ArgMatches {
    // Given values, defaults standing in for missing ones, and every flag (false when absent).
    std::map<std::string, Value, std::less<>> values;
    // The sub-verb and its own matches; empty and null when none was given.
    std::string subcommand_name;
    std::unique_ptr<ArgMatches> subcommand;

    const Value* find(std::string_view id) const {
        const auto it = values.find(id);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Turning matches into records fails only when the declaration and the records disagree.
enum class ConversionErrorKind { MissingRequiredArgument, MissingSubcommand, InvalidSubcommand };

struct ConversionError {
    ConversionErrorKind kind;
    std::string message;
};

}  // namespace zembrio::cli
