/*
 * Dispatches a command line to one of the commands held in a shared list. RegisterCommand fills
 * that list and main searches it by the first argument, so a command must be registered before
 * main looks it up. The arguments after the command name go to its run function, whose result
 * becomes the exit code. TakeOption and TakeFlag remove what they recognise from an argument list,
 * leaving the rest for the caller.
 */
#include <cstdio>
#include <cstring>
#include <exception>

#include "Command.h"

namespace tavrin::cli {

namespace {
std::vector<Command> &Registry() {
    // Built on the first call, so the list is ready even when a command registers during static
    // initialisation, before main.
    static std::vector<Command> commands;
    return commands;
}

void PrintHelp() {
    std::printf("usage: tavrin COMMAND [ARGS]\n\n"
                "Fingerprint scanners, templates, comparison, quality and segmentation.\n"
                "Images (PGM/PPM, PNG, TIFF, BMP) are read as 8-bit grey and assumed to be 500 dpi.\n\n"
                "commands:\n");
    for (const Command &c : Registry()) std::printf("  tavrin %s\n      %s\n", c.usage, c.summary);
    std::printf("\n'tavrin COMMAND --help' shows one command; the manual page is tavrin(1).\n"
                "exit codes: 0 success or match, 1 no match, 2 usage or input error, 3 failure\n");
}

void PrintCommandHelp(const Command &c) { std::printf("usage: tavrin %s\n\n%s\n", c.usage, c.summary); }

// Any of the arguments asks for the command's help (no command takes "--help" or "-h" itself).
bool AsksForHelp(int argc, char **argv) {
    // Starts at 2 to skip the program and command names.
    for (int i = 2; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}
}  // namespace

int RegisterCommand(const Command &command) {
    Registry().push_back(command);
    return 0;
}

const std::vector<Command> &Commands() { return Registry(); }

// Takes the first match only, as "NAME VALUE" or "NAME=VALUE": {"--x", "5", "f"} gives "5" and
// leaves {"f"}. Without a match, value keeps what it held.
bool TakeOption(Args &args, const std::string &name, std::string &value) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A name that comes last has no value, so it stays in args.
        if (args[i] == name && i + 1 < args.size()) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

std::string JsonEscape(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

bool TakeFlag(Args &args, const std::string &name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

int Usage(const char *usage) {
    std::fprintf(stderr, "usage: tavrin %s\n", usage);
    return kExitUsage;
}

}  // namespace tavrin::cli

int main(int argc, char **argv) {
    using namespace tavrin::cli;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        PrintHelp();
        // A bare call prints the same help but counts as a usage error.
        return argc < 2 ? kExitUsage : kExitOk;
    }
    for (const Command &c : Commands()) {
        if (std::strcmp(c.name, argv[1]) == 0) {
            if (AsksForHelp(argc, argv)) {
                PrintCommandHelp(c);
                return kExitOk;
            }
            Args args(argv + 2, argv + argc);
            try {
                return c.run(args);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "tavrin: %s\n", e.what());
                return kExitFailure;
            }
        }
    }
    std::fprintf(stderr, "tavrin: unknown command '%s' (try tavrin --help)\n", argv[1]);
    return kExitUsage;
}
