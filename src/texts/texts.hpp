// Every text the program's screens show, in code page 437 bytes, with the lengths each must
// keep checked beside it. The screens place them; the words are here alone.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runtime::texts {

// A framed box is its text with a frame column and a blank on each side of it; a box that
// fits stays inside the 80 columns of the screen.
inline constexpr std::size_t BOX_TEXT_LIMIT = 76;

// ---- The start screen, line by line (the version is written after "V").
inline constexpr std::string_view START_TITLE = "                               KORVANDELIS V";
inline constexpr std::string_view START_BANNER = "                              KORVA V";
inline constexpr std::string_view START_BANNER_END = " GROMAR                                ";
inline constexpr std::string_view START_OPENING = "Otvaranje datoteke";
inline constexpr std::string_view START_OPENED = "........ok";
inline constexpr std::string_view START_RECORD_COUNTS = "Ukupno podataka: ";
inline constexpr std::string_view START_COUNT_FILE = "data";  // then the category number
inline constexpr std::string_view START_COUNT_DOTS = "...";   // then its record count
inline constexpr std::string_view START_INITIALISING = "Inicijalizacija varijabli";
inline constexpr std::string_view START_INITIALISED = "....ok";
inline constexpr std::string_view START_MAXP = "Max podataka MAXP:........";
inline constexpr std::string_view START_PRESS_KEY = "PRITISNITE BILO KOJU TIPKU.......";
// The banner stays on its row with a version of three characters ("4.5").
static_assert(START_BANNER.size() + 3 + START_BANNER_END.size() <= 80);

// ---- The list screen: the column titles, each as wide as its column, and the two status
// lines' fixed parts.
inline constexpr std::array<std::string_view, 5> LIST_TITLES_AFTER_NAME = {
    "SIFRA  ", "BROJ", "ZAUZIMA", " CD ", "DIREKTORIJ"};
inline constexpr std::array<std::string_view, 6> LIST_COLUMN_TITLES = {
    " IME                                   ", "(IME)  ", "DISK", "NA CD-U", "BROJ", "          "};
inline constexpr std::array<std::size_t, 6> LIST_COLUMN_WIDTHS = {39, 7, 4, 7, 4, 10};
inline constexpr bool listTitlesFitTheirColumns() {
    for (std::size_t i = 0; i < LIST_COLUMN_TITLES.size(); ++i) {
        if (LIST_COLUMN_TITLES[i].size() != LIST_COLUMN_WIDTHS[i] ||
            (i > 0 && LIST_TITLES_AFTER_NAME[i - 1].size() != LIST_COLUMN_WIDTHS[i])) {
            return false;
        }
    }
    return true;
}
static_assert(listTitlesFitTheirColumns());

inline constexpr std::string_view STATUS_RECORD = "  REDNI BROJ:";                 // then 5 digits
inline constexpr std::string_view STATUS_SPACE_LEFT = "; OSTALO MJESTA NA CD-U:";  // then 8
inline constexpr std::string_view STATUS_PROGRAM = " kB;    KORVANDELIS V";  // then the version
inline constexpr std::string_view STATUS_UPDATE = "  UPDATE: ";              // then 5 digits
inline constexpr std::string_view STATUS_SORT = "        Sort po: ";         // then a sort name
inline constexpr std::string_view STATUS_HELP = "       F1 - HELP                 ";

// ---- The category names the list's heading shows (index 0 for a category that is none),
// in its 20 columns.
inline constexpr std::array<std::string_view, 4> CATEGORY_NAMES = {"?", "Igre", "Aplikacije",
                                                                   "CD aplikacije/igre"};
inline constexpr std::size_t CATEGORY_NAME_LIMIT = 20;

// ---- The sort keys' names on the status line ([1..4]); all as wide, so the line keeps its
// length, and no longer than the 15 characters the sort state stores.
inline constexpr std::array<std::string_view, 5> SORT_KEY_NAMES = {
    "", "Imenu        ", "Sifri        ", "CD broju     ", "Datum(update)"};
inline constexpr std::size_t SORT_KEY_NAME_LIMIT = 15;

// Both status lines stay inside the 80 columns, with a version of three characters.
static_assert(STATUS_RECORD.size() + 5 + STATUS_SPACE_LEFT.size() + 8 + STATUS_PROGRAM.size() + 3 <=
              80);
static_assert(STATUS_UPDATE.size() + 5 + STATUS_SORT.size() + SORT_KEY_NAMES[1].size() +
                  STATUS_HELP.size() <=
              80);

// ---- The help window: its title and the keys' texts. The body is 44 columns; a text of
// the left column (from 2) ends before the right column (from 20) begins, one of the right
// column inside the frame, and the wide line (from 5) too.
inline constexpr std::string_view HELP_TITLE = "F1 - POMOC";
inline constexpr std::size_t HELP_BODY_WIDTH = 44;
inline constexpr std::size_t HELP_LEFT_LIMIT = 17;
inline constexpr std::size_t HELP_RIGHT_LIMIT = 24;
inline constexpr std::size_t HELP_WIDE_LIMIT = 39;
inline constexpr std::string_view HELP_SAVE = "S - SNIMI";
inline constexpr std::string_view HELP_SAVE_AS = "A - SNIMI KAO";
inline constexpr std::string_view HELP_FIND = "F - NADI";
inline constexpr std::string_view HELP_LOAD = "L - UCITAJ";
inline constexpr std::string_view HELP_RESET = "C - RESETIRAJ";
inline constexpr std::string_view HELP_SORT_KEY = "X - TIP SORTA";
inline constexpr std::string_view HELP_LIST = "W - ISPIS SVIH IZABRANIH I/P/C";
inline constexpr std::string_view HELP_QUIT = "ESC - IZADI";
inline constexpr std::string_view HELP_MARK = "SPACE - OBILJEZI";
inline constexpr std::string_view HELP_GAMES = "1 - IGRE";
inline constexpr std::string_view HELP_PROGRAMS = "2 - PROGRAMI";
inline constexpr std::string_view HELP_CD_TITLES = "3 - CD APLIKACIJE/IGRE";
inline constexpr std::string_view HELP_SORT = "Z - SORTIRAJ";
static_assert(HELP_TITLE.size() <= HELP_BODY_WIDTH);
static_assert(HELP_SAVE.size() <= HELP_LEFT_LIMIT && HELP_SAVE_AS.size() <= HELP_LEFT_LIMIT &&
              HELP_FIND.size() <= HELP_LEFT_LIMIT && HELP_LOAD.size() <= HELP_LEFT_LIMIT &&
              HELP_RESET.size() <= HELP_LEFT_LIMIT && HELP_SORT_KEY.size() <= HELP_LEFT_LIMIT);
static_assert(HELP_QUIT.size() <= HELP_RIGHT_LIMIT && HELP_MARK.size() <= HELP_RIGHT_LIMIT &&
              HELP_GAMES.size() <= HELP_RIGHT_LIMIT && HELP_PROGRAMS.size() <= HELP_RIGHT_LIMIT &&
              HELP_CD_TITLES.size() <= HELP_RIGHT_LIMIT && HELP_SORT.size() <= HELP_RIGHT_LIMIT);
static_assert(HELP_LIST.size() <= HELP_WIDE_LIMIT);

// ---- Space.
inline constexpr std::string_view NO_ROOM_ON_CD = " Nema vise mjesta na CD-u! ";

// ---- C.
inline constexpr std::string_view ASK_RESET = " Da li zelite ponistiti izbor? (d/N) ";

// ---- Esc, when it would lose marks not saved.
inline constexpr std::string_view ASK_LEAVE = " Narudzba nije snimljena! Izaci ipak? (d/N) ";

// ---- S and A. The editor takes no more than a field of the order block holds, and each
// question is at least that long, so an answer never reaches the frame of its box.
inline constexpr std::size_t CUSTOMER_NAME_FIELD = 30;
inline constexpr std::size_t ADDRESS_FIELD = 30;
inline constexpr std::size_t PHONE_FIELD = 30;
inline constexpr std::size_t FILE_NAME_FIELD = 15;
inline constexpr std::string_view ASK_NAME = "Upisite Vase ime i prezime..............:";
inline constexpr std::string_view ASK_ADDRESS = "Upisite Vasu adresu.....................:";
inline constexpr std::string_view ASK_PHONE = "Upisite Vas broj telefona...............:";
inline constexpr std::string_view ASK_SAVE_FILE = "Upisite ime datoteke u koju snimiti tag.:";
static_assert(ASK_NAME.size() >= CUSTOMER_NAME_FIELD);
static_assert(ASK_ADDRESS.size() >= ADDRESS_FIELD);
static_assert(ASK_PHONE.size() >= PHONE_FIELD);
static_assert(ASK_SAVE_FILE.size() >= FILE_NAME_FIELD);
// An answer too short to keep: the notice says why before the question comes again.
inline constexpr std::string_view NAME_TOO_SHORT = " Prekratko! Najmanje 8 znakova. ";
inline constexpr std::string_view PHONE_TOO_SHORT = " Prekratko! Najmanje 6 znakova. ";
inline constexpr std::string_view ANSWER_EMPTY = " Upisite barem jedan znak! ";
// A file name that cannot name a tag file in the current folder.
inline constexpr std::string_view BAD_FILE_NAME = " Neispravno ime datoteke! ";
// The fewest characters each answer may have, for the browser's questions and the web page's.
inline constexpr std::size_t MIN_NAME = 8;
inline constexpr std::size_t MIN_ADDRESS = 1;
inline constexpr std::size_t MIN_PHONE = 6;
inline constexpr std::size_t MIN_FILE = 1;
static_assert(MIN_NAME <= CUSTOMER_NAME_FIELD && MIN_ADDRESS <= ADDRESS_FIELD &&
              MIN_PHONE <= PHONE_FIELD && MIN_FILE <= FILE_NAME_FIELD);
// A notice that names a minimum names the one the question keeps.
inline constexpr bool namesMinimum(std::string_view notice, std::size_t minimum) {
    const std::array<char, 3> number = {' ', static_cast<char>('0' + minimum), ' '};
    return minimum < 10 &&
           notice.find(std::string_view(number.data(), number.size())) != std::string_view::npos;
}
static_assert(namesMinimum(NAME_TOO_SHORT, MIN_NAME) && namesMinimum(PHONE_TOO_SHORT, MIN_PHONE));
static_assert(MIN_ADDRESS == 1 && MIN_FILE == 1, "ANSWER_EMPTY asks for one character");
inline constexpr std::string_view REUSING_CUSTOMER = "Koristim prijasnje podatke...Snimam!";
inline constexpr std::string_view SAVED = "TA4 uspjesno snimljen!";
inline constexpr std::string_view SAVE_FAILED = " Snimanje nije uspjelo! ";
inline constexpr std::string_view SAVE_AGAIN =
    " Datoteka je u medjuvremenu promijenjena, pritisnite S ponovo! ";

// ---- L.
inline constexpr std::string_view ASK_LOAD_FILE = "Upisite ime datoteke koju zelite ucitati...:";
static_assert(ASK_LOAD_FILE.size() >= FILE_NAME_FIELD);
inline constexpr std::string_view NO_SUCH_FILE = "Datoteka pod tim imenom ne postoji!";
inline constexpr std::string_view NOT_VALID = "TA4 file nije valjan!!!";
inline constexpr std::string_view LOADED = "Datoteka uspjesno ucitana!";
inline constexpr std::string_view LOAD_FAILED = " Ucitavanje nije uspjelo! ";

// ---- F. The box's blank row holds the last text in brackets and the new one typed after
// it, so the prompt sets how long a search text may be.
inline constexpr std::string_view ASK_SEARCH =
    "Unesite podatak koji zelite traziti (ENTER trazi ponovo):";
inline constexpr std::string_view SEARCHING = " Trazim, pricekajte trenutak ";
inline constexpr std::string_view NOT_FOUND = "  Podatak nije nadjen!  ";

// ---- Z.
inline constexpr std::string_view SORTING = "Pricekajte trenutak...sortiram...";
inline constexpr std::string_view WAITING_FOR_SORT = "Pricekajte, u tijeku je drugo sortiranje...";
inline constexpr std::string_view SORT_FAILED = " Sortiranje nije uspjelo! ";
inline constexpr std::string_view SORT_AGAIN =
    " Datoteka je u medjuvremenu promijenjena, pritisnite Z ponovo! ";
inline constexpr std::string_view SORT_BUSY = " Drugo sortiranje je u tijeku, pokusajte kasnije! ";

// ---- A category file that failed under the browser, after Z or a page read: the list then
// shows what can still be read of it, and the order stays.
inline constexpr std::string_view CATEGORY_MISSING = " Datoteka kategorije vise ne postoji! ";
inline constexpr std::string_view CATEGORY_UNREADABLE = " Datoteka kategorije se ne moze citati! ";
inline constexpr std::string_view CATEGORY_CHANGED =
    " Datoteka kategorije je u medjuvremenu promijenjena! ";

// ---- W, between its pages and at its end.
inline constexpr std::string_view PRESS_ANY_KEY = " Pritisnite bilo koju tipku...";

// ---- The way out: the farewell after Esc, the line break leaves, and a file error's
// line: "Runtime error 2 at open data2a.cd."
inline constexpr std::string_view FAREWELL = " Have a nize (D)OS(2)!";
inline constexpr std::string_view BREAK = "^C";
inline constexpr std::string_view RUNTIME_ERROR = "Runtime error ";  // then the code
inline constexpr std::string_view RUNTIME_ERROR_AT = " at ";         // then the call and name
inline constexpr std::string_view RUNTIME_ERROR_END = ".";

// ---- The terminal, while it is smaller than the list screen needs.
inline constexpr std::string_view TERMINAL_TOO_SMALL = "Povecajte prozor na barem 80 x 24 znakova.";

// Every boxed text fits in its box on the screen.
inline constexpr std::array BOXED = {NO_ROOM_ON_CD,   ASK_RESET,        ASK_LEAVE,
                                     ASK_NAME,        ASK_ADDRESS,      ASK_PHONE,
                                     ASK_SAVE_FILE,   REUSING_CUSTOMER, SAVED,
                                     SAVE_FAILED,     SAVE_AGAIN,       ASK_LOAD_FILE,
                                     NO_SUCH_FILE,    NOT_VALID,        LOADED,
                                     LOAD_FAILED,     ASK_SEARCH,       SEARCHING,
                                     NOT_FOUND,       SORTING,          WAITING_FOR_SORT,
                                     SORT_FAILED,     SORT_AGAIN,       SORT_BUSY,
                                     NAME_TOO_SHORT,  PHONE_TOO_SHORT,  ANSWER_EMPTY,
                                     BAD_FILE_NAME,   CATEGORY_MISSING, CATEGORY_UNREADABLE,
                                     CATEGORY_CHANGED};
inline constexpr bool boxesFit() {
    for (const std::string_view text : BOXED) {
        if (text.size() > BOX_TEXT_LIMIT) {
            return false;
        }
    }
    return true;
}
static_assert(boxesFit());

inline constexpr bool namesFit() {
    for (const std::string_view name : CATEGORY_NAMES) {
        if (name.size() > CATEGORY_NAME_LIMIT) {
            return false;
        }
    }
    for (std::size_t i = 1; i < SORT_KEY_NAMES.size(); ++i) {
        if (SORT_KEY_NAMES[i].size() != SORT_KEY_NAMES[1].size() ||
            SORT_KEY_NAMES[i].size() > SORT_KEY_NAME_LIMIT) {
            return false;
        }
    }
    return true;
}
static_assert(namesFit());

// The farewell and the too-small notice each stand on one line of an 80-column terminal.
static_assert(FAREWELL.size() <= 80 && TERMINAL_TOO_SMALL.size() <= 80);

}  // namespace runtime::texts
