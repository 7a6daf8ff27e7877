#include "listing/listing.hpp"

#include "browser/program.hpp"

namespace listing {

void listMarked(browser::Program& /*program*/) {}

}  // namespace listing
