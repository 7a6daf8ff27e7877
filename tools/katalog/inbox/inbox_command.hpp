// The `katalog inbox` command: the orders of the shop's inbox listed, and with `make` their
// disc images made.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command inboxCommand();

}  // namespace katalog
