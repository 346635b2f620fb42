// The tavrin command: each subcommand lives in its own file and registers itself with
// TAVRIN_COMMAND. Exit codes: 0 success (or match), 1 no match, 2 usage or input error.
#pragma once

#include <string>
#include <vector>

namespace tavrin::cli {

enum ExitCode { kExitOk = 0, kExitNoMatch = 1, kExitUsage = 2, kExitFailure = 3 };

using Args = std::vector<std::string>;
using CommandFn = int (*)(const Args &args);

struct Command {
    const char *name;     // first word, e.g. "template"
    const char *usage;    // one line: "template info FILE"
    const char *summary;  // one sentence
    CommandFn run;        // receives the words after the name
};

// Registers a command; returns a dummy value so that it can initialise a static.
int RegisterCommand(const Command &command);
const std::vector<Command> &Commands();

// Small helpers for argument parsing. TakeOption removes "--name VALUE" (or --name=VALUE)
// from args and returns true when it was present.
bool TakeOption(Args &args, const std::string &name, std::string &value);
bool TakeFlag(Args &args, const std::string &name);
int Usage(const char *usage);  // prints "usage: tavrin <usage>" and returns kExitUsage

// Text as the body of a JSON string: quotes, backslashes and control characters escaped.
std::string JsonEscape(const std::string &text);

}  // namespace tavrin::cli

#define TAVRIN_CONCAT2(a, b) a##b
#define TAVRIN_CONCAT(a, b) TAVRIN_CONCAT2(a, b)
#define TAVRIN_COMMAND(name, usage, summary, fn) \
    static const int TAVRIN_CONCAT(tavrinCommand_, __LINE__) = ::tavrin::cli::RegisterCommand({name, usage, summary, fn})
