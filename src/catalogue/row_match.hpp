// The search's match, with no file and no screen: a text upper-cased as F stores it,
// whether a record's row text holds it (the row upper-cased the same way), and the next
// record that does.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/cd_record.hpp"

namespace catalogue {

// "a".."z" become "A".."Z" (upCase); every other byte stays as it is.
[[nodiscard]] std::string upCasedSearchText(std::string_view typed);

// Whether the row text, upper-cased (upCase, a..z only), holds `upperWanted`, a text
// already upper-cased as the search's text is: a name is found whatever the case it was
// typed or stored in. An empty text is contained nowhere.
[[nodiscard]] bool rowContainsUpCased(std::string_view rowText, std::string_view upperWanted);

// The first of `records` from `from` on whose row text holds `upperWanted`, as F looks down
// a category from the record below the cursor; none when no row does.
[[nodiscard]] std::optional<std::size_t> findRecord(std::span<const CdRecord> records,
                                                    std::size_t from, std::string_view upperWanted);

}  // namespace catalogue
