// The search's match, with no file and no screen: a text folded as F stores it (any case,
// any accent), whether a record's row text holds it (the row folded the same way), and the
// next record that does.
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

// A code page 437 text as the search compares it: the catalogue's accented letters as their
// plain letters ("\x81" u umlaut as "u"), then upper-cased as upCasedSearchText does, so
// "muller", "MULLER" and "M\x81ller" are one text.
[[nodiscard]] std::string foldedSearchText(std::string_view cp437);

// Whether the row text, folded as foldedSearchText folds, holds `foldedWanted`, a text
// already folded: a name is found whatever the case or the accents it was typed or stored
// with. An empty text is contained nowhere.
[[nodiscard]] bool rowContainsFolded(std::string_view rowText, std::string_view foldedWanted);

// The first of `records` from `from` on whose row text holds `foldedWanted`, as F looks down
// a category from the record below the cursor; none when no row does.
[[nodiscard]] std::optional<std::size_t> findRecord(std::span<const CdRecord> records,
                                                    std::size_t from,
                                                    std::string_view foldedWanted);

}  // namespace catalogue
