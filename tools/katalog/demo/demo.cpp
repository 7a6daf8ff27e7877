/*
 * Makes up the sample catalogue from word lists and a seeded generator. For each category
 * demoCategory seeds its own DemoRandom, shuffles the update numbers, then draws name, disks, size
 * and CD number record by record; writeDemo stores the results and the welcome text. The
 * generator's state is shared by all draws of a category, so adding, dropping or reordering one
 * changes the records that follow.
 */
#include "katalog/demo/demo.hpp"

#include <array>
#include <set>
#include <string_view>

#include "catalogue/category_files.hpp"
#include "katalog/base/record_store.hpp"
#include "order/tag_block.hpp"

namespace katalog {

namespace {

using Words = std::vector<std::string_view>;

constexpr std::size_t DEMO_CODE_LENGTH = 7;

// The word lists and ranges one category draws from. Both ends of a range can be drawn. A repeated
// entry in a list raises its odds: four of the ten suffixes of category 1 are empty, so about 40 %
// of the names drawn there have none.
struct CategoryStyle {
    Words first;
    Words second;
    Words suffix;  // an edition or sequel mark, or "" for none
    int minDisks;
    int maxDisks;
    int minKbPerDisk;
    int maxKbPerDisk;
    int firstCd;
    int lastCd;
    std::string_view cdPrefix;
    std::string_view dirPrefix;
};

CategoryStyle styleOf(int category) {
    switch (category) {
        case 1:
            return {{"Star",    "Dark",   "Iron",   "Red",     "Lost",   "Night",  "Crystal",
                     "Thunder", "Silent", "Frozen", "Wild",    "Golden", "Shadow", "Magic",
                     "Steel",   "Rapid",  "Cosmic", "Ancient", "Turbo",  "Hidden"},
                    {"Raider", "Castle",   "Quest",    "Racer",  "Pilot",  "Dungeon", "Empire",
                     "Tanks",  "Knight",   "Island",   "Soccer", "Chess",  "Galaxy",  "Pinball",
                     "Tetris", "Fortress", "Commando", "Rally",  "Wizard", "Hunter"},
                    {"", "", "", "", " II", " III", " 2", " Deluxe", " Gold", " 3D"},
                    1,
                    12,
                    700,
                    1400,
                    1,
                    40,
                    "",
                    "\\"};
        case 2:
            return {{"Disk", "Text", "Font",  "Paint", "Sound",  "Video", "Data",
                     "File", "Net",  "Mail",  "Print", "Backup", "Virus", "Menu",
                     "Code", "Math", "Photo", "Music", "Word",   "Calc"},
                    {"Editor", "Manager", "Studio",   "Tools",    "Master", "Commander", "Viewer",
                     "Doctor", "Scanner", "Compiler", "Designer", "Player", "Writer",    "Utility",
                     "Office", "Shell",   "Base",     "Keeper",   "Maker",  "Pro"},
                    {"", "", "", " 2.0", " 3.1", " 4.0", " 5.0", " Plus", " Lite", " 97"},
                    1,
                    10,
                    600,
                    1440,
                    41,
                    90,
                    "",
                    "\\"};
        // Any category other than 1 and 2 lands here, as it does in demoRecordCount; the two
        // switches have to agree.
        default:
            return {{"Enciklopedija", "Atlas", "Svijet", "Povijest", "Vodic kroz svijet", "Zbirka",
                     "Tajne", "Carstvo", "Leksikon", "Multimedija"},
                    {"Europe", "Mora", "Zvijezda", "Tehnike", "Zivotinja", "Planeta", "Automobila",
                     "Umjetnosti", "Glazbe", "Ptica", "Rijeka", "Znanosti"},
                    {"", "", " 1996", " 1997", " Vol. 1", " Vol. 2", " Special", " Edition"},
                    1,
                    1,
                    40000,
                    640000,
                    1,
                    150,
                    "K",
                    "\\"};
    }
}

// The list must not be empty: the range would be 0..-1 and randomBetween would divide by zero.
std::string_view pick(DemoRandom& random, const Words& words) {
    return words[static_cast<std::size_t>(
        randomBetween(random, 0, static_cast<int>(words.size()) - 1))];
}

// A DOS-style short name: the first seven letters and digits, in capitals. Seven, not
// the eight the field holds, so that the list column keeps a space before the disks.
std::string shortCode(std::string_view name) {
    std::string code;
    for (const char ch : name) {
        if (code.size() == DEMO_CODE_LENGTH) {
            break;
        }
        // Spaces and dots drop out, so "Net Pro 3.1" gives NETPRO3.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
            code.push_back(runtime::upCase(ch));
        }
    }
    return code;
}

// Fills with zeros on the left: 7 in width 3 gives 007. A number wider than `width` comes back
// whole, not cut.
std::string padded(int number, std::size_t width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

// Titles that share their first seven letters (sequels, editions) get a number at the
// end of the code instead, as the shop names their directories apart.
std::string uniqueCode(std::string_view name, std::set<std::string>& taken) {
    std::string code = shortCode(name);
    // The insert both tests the code and reserves it. With STARRAI taken by "Star Raider", "Star
    // Raider II" tries STARR01, then STARR02 and so on until one is free. Five letters and two
    // digits keep to the seven characters.
    for (int n = 1; !taken.insert(code).second; ++n) {
        code = shortCode(name).substr(0, DEMO_CODE_LENGTH - 2) + padded(n, 2);
    }
    return code;
}

// A shuffled run of 1..MAXP, so update numbers are unique and scattered like a shop's
// catalogue after years of additions.
std::vector<int> shuffledUpdates(DemoRandom& random) {
    std::vector<int> updates(order::MAXP);
    for (int i = 0; i < order::MAXP; ++i) {
        updates[static_cast<std::size_t>(i)] = i + 1;
    }
    // A Fisher-Yates shuffle from the top down. j may equal i, so a number can also stay where it
    // is; swapping keeps each number in the list exactly once.
    for (int i = order::MAXP - 1; i > 0; --i) {
        const int j = randomBetween(random, 0, i);
        std::swap(updates[static_cast<std::size_t>(i)], updates[static_cast<std::size_t>(j)]);
    }
    return updates;
}

}  // namespace

// One splitmix64 step: the state moves on by a fixed amount, wrapping at 64 bits, and a mixed copy
// gives its upper 32 bits. Changing a constant or a shift changes the whole sample.
std::uint32_t nextRandom(DemoRandom& random) {
    random.state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = random.state;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return static_cast<std::uint32_t>((z ^ (z >> 31U)) >> 32U);
}

// Needs lo <= hi. For 1..12 the span is 12, the remainder 0..11 and the result 1..12. Each call
// takes one step of the generator.
int randomBetween(DemoRandom& random, int lo, int hi) {
    const auto span = static_cast<std::uint32_t>(hi - lo + 1);
    return lo + static_cast<int>(nextRandom(random) % span);
}

int demoRecordCount(int category) {
    switch (category) {
        case 1:
            return DEMO_GAMES;
        case 2:
            return DEMO_PROGRAMS;
        default:
            return DEMO_CD_TITLES;
    }
}

std::vector<catalogue::CdRecord> demoCategory(int category) {
    DemoRandom random;
    // The offset gives each category its own sequence, so one category comes out the same whether
    // or not the others are made.
    random.state += static_cast<std::uint64_t>(category) * 1000003ULL;
    const CategoryStyle style = styleOf(category);
    const std::vector<int> updates = shuffledUpdates(random);
    std::set<std::string> names;
    std::set<std::string> codes;
    std::vector<catalogue::CdRecord> records;
    const int count = demoRecordCount(category);
    records.reserve(static_cast<std::size_t>(count));
    // Ends only because the lists can form more different names than are asked for: category 1 has
    // 20 x 20 x 7 = 2800 for 400 records. Shortening the lists or raising a count must keep that
    // so.
    while (static_cast<int>(records.size()) < count) {
        std::string name(pick(random, style.first));
        name += ' ';
        name += pick(random, style.second);
        name += pick(random, style.suffix);
        // A repeated name uses up random draws but no code and no update number, since updates are
        // taken by the count of finished records.
        if (!names.insert(name).second) {
            continue;
        }
        catalogue::CdRecord record{};
        record.name = name;
        const std::string code = uniqueCode(name, codes);
        record.code = code;
        // Drawn in a statement of its own: C++ does not fix the order of two calls within one
        // product, and the sample depends on the order of the draws.
        const int disks = randomBetween(random, style.minDisks, style.maxDisks);
        record.disks = static_cast<std::int16_t>(disks);
        record.sizeKb = disks * randomBetween(random, style.minKbPerDisk, style.maxKbPerDisk);
        record.cdNumber = std::string(style.cdPrefix) +
                          padded(randomBetween(random, style.firstCd, style.lastCd), 3);
        record.directory = std::string(style.dirPrefix) + code;
        record.update = static_cast<std::int16_t>(updates[records.size()]);
        records.push_back(record);
    }
    return records;
}

std::string demoMessage() {
    // Plain ASCII, the Croatian letters written without their marks, so the bytes are the same in
    // code page 437 and need no conversion.
    constexpr std::array<std::string_view, 14> LINES = {
        "",
        "  Dobro dosli u katalog naseg ducana!",
        "",
        "  Katalog ima tri kategorije: igre, aplikacije i CD naslove.",
        "  Tipke 1, 2 i 3 biraju kategoriju, strelice i PgUp/PgDn listaju.",
        "  Razmaknicom oznacite naslove koje zelite; dolje vidite koliko",
        "  mjesta jos ostaje na CD-u od 650000 kB.",
        "  Tipka F trazi tekst, X i Z sortiraju, W ispisuje oznacene naslove.",
        "  Narudzbu spremite tipkom S i donesite datoteku .ta4 u ducan.",
        "  F1 prikazuje pomoc, Esc zavrsava rad.",
        "",
        "  Radno vrijeme: pon-pet 9-19, sub 9-14.",
        "",
        "  Pritisnite bilo koju tipku...",
    };
    std::string text;
    for (const std::string_view line : LINES) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void writeDemo(runtime::FileSystem& files) {
    // The files written here must match DEMO_FILES, by which the demo command finds what it would
    // overwrite.
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        writeRecordsInPlace(files, catalogue::categoryFileName(category), demoCategory(category));
    }
    const std::string message = demoMessage();
    replaceFile(files, "poruka.dat", message.data(), message.size());
}

}  // namespace katalog
