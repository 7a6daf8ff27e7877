// The Z command's work: the category file on screen rewritten in the order of its key,
// one chunk of at most CHUNK_RECORDS in memory at a time, merged through "sort.cd" and
// "temp.cd", and put in place of the category file in one step.
#pragma once

namespace browser {
struct Program;
}

namespace sort {

inline constexpr int CHUNK_RECORDS = 100;

void sortCategory(browser::Program& program);

}  // namespace sort
