// The `order` command: a customer's tag file resolved against the category files, as the
// order report or the pick list.
#pragma once

#include "katalog/base/command.hpp"

namespace katalog {

Command orderCommand();

}  // namespace katalog
