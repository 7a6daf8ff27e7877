// One katalog command as the command line's table holds it: its name and description, what
// adds its options to its CLI11 subcommand, and what runs it once they are parsed. The
// options are bound to arguments the two functions share.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <string>

namespace katalog {

struct Command {
    std::string name;
    std::string description;
    std::function<void(CLI::App& command)> addOptions;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};

}  // namespace katalog
