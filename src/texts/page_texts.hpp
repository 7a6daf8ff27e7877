// The web page's own words, in Croatian with its letters (UTF-8), beside the program's texts
// in the code page: what the page says around the catalogue's data, the questions' hints
// and its notices. "{min}", "{max}", "{file}", "{name}", "{count}" and "{kb}" are filled in
// by the page.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <string_view>

namespace runtime::page_texts {

inline constexpr std::string_view TITLE = "KORVANDELIS";
inline constexpr std::string_view CATEGORIES = "Kategorije";
inline constexpr std::string_view SORT = "Sort po:";
inline constexpr std::string_view FILE_ORDER = "Redu u datoteci";
inline constexpr std::string_view SEARCH = "Traži";
inline constexpr std::string_view TITLES = "Naslovi";
inline constexpr std::string_view MARKED = "Označeni";
inline constexpr std::string_view LOADING = "Učitavam katalog…";
inline constexpr std::string_view UNAVAILABLE = "Katalog trenutno nije dostupan.";
inline constexpr std::string_view FAILED = "Zahtjev nije uspio, pokušajte ponovo.";

// ---- The list's column titles and the unit after a size.
inline constexpr std::string_view COLUMN_NAME = "Ime";
inline constexpr std::string_view COLUMN_CODE = "Šifra";
inline constexpr std::string_view COLUMN_DISKS = "Diskova";
inline constexpr std::string_view COLUMN_SIZE = "Zauzima";
inline constexpr std::string_view COLUMN_CD = "CD broj";
inline constexpr std::string_view COLUMN_DIRECTORY = "Direktorij";
inline constexpr std::string_view KB = "kB";
inline constexpr std::string_view MARK_ROW = "Označi";

// ---- The basket.
inline constexpr std::string_view BASKET = "Košarica";
inline constexpr std::string_view MARKED_COUNT = "Označeno naslova";
inline constexpr std::string_view MARKED_SIZE = "Zauzimaju";
inline constexpr std::string_view SPACE_LEFT = "Ostalo mjesta na CD-u";
inline constexpr std::string_view SPACE_METER = "Zauzeto mjesta na CD-u";
inline constexpr std::string_view TO_ORDER = "Na narudžbu";

// ---- The marked titles.
inline constexpr std::string_view MARKED_TITLE = "Označeni naslovi";
inline constexpr std::string_view MARKED_NONE = "Niste označili nijedan naslov.";
inline constexpr std::string_view MARKED_TOTAL = "{count} naslova, {kb} kB";
inline constexpr std::string_view CLOSE = "Zatvori";
inline constexpr std::string_view OK = "U redu";
inline constexpr std::string_view CHANGED =
    "Katalog se promijenio nakon što ste označili naslove. Provjerite označene naslove.";
inline constexpr std::string_view SEE_MARKED = "Pogledaj označene";

// ---- The order form.
inline constexpr std::string_view ORDER = "Narudžba";
inline constexpr std::string_view LENGTHS = "Najmanje {min}, najviše {max} znakova.";
inline constexpr std::string_view STORED_AS = "Sprema se kao: ";
inline constexpr std::string_view CUT = " ... skraćeno na {max} znakova";
inline constexpr std::string_view FILE_AS = "Datoteka: ";
inline constexpr std::string_view TOO_SHORT = "Prekratko! Najmanje {min} znakova.";
inline constexpr std::string_view EMPTY = "Upišite barem jedan znak!";
inline constexpr std::string_view REFUSED_ONE = "{label}: znak {chars} se ne može upisati.";
inline constexpr std::string_view REFUSED_MANY = "{label}: znakovi {chars} se ne mogu upisati.";
inline constexpr std::string_view SAVE = "Spremi narudžbu";
inline constexpr std::string_view SEND = "Pošalji narudžbu";
inline constexpr std::string_view LOAD = "Učitaj narudžbu";

// ---- The notices.
inline constexpr std::string_view NO_ROOM = "Nema više mjesta na CD-u!";
inline constexpr std::string_view NOT_FOUND = "Podatak nije nađen!";
inline constexpr std::string_view EMPTY_ORDER = "Niste označili nijedan naslov.";
inline constexpr std::string_view LOADED = "Narudžba je učitana.";
inline constexpr std::string_view NOT_VALID = "To nije valjana TA4 datoteka.";
inline constexpr std::string_view SAVED = "Narudžba je spremljena u datoteku {file}.";
inline constexpr std::string_view SAVED_NEXT =
    "Naći ćete je među preuzetim datotekama. Donesite je u trgovinu; kasnije je ovdje možete "
    "učitati i nastaviti.";
inline constexpr std::string_view SAVED_NEXT_INBOX =
    "Naći ćete je među preuzetim datotekama. Pošaljite je trgovini gumbom „Pošalji narudžbu” ili "
    "je donesite u trgovinu; kasnije je ovdje možete učitati i nastaviti.";
inline constexpr std::string_view SENT = "Narudžba je poslana. Trgovina je ima pod imenom {name}.";
inline constexpr std::string_view KEYS = "Tipke";

// ---- The key hint line: what each of the list's keys does on the page.
inline constexpr std::string_view HINT_MOVE = "kretanje";
inline constexpr std::string_view HINT_PAGE = "stranica";
inline constexpr std::string_view HINT_ENDS = "početak/kraj";
inline constexpr std::string_view HINT_MARK = "označi";
inline constexpr std::string_view HINT_CATEGORY = "kategorija";
inline constexpr std::string_view HINT_SORT_KEY = "sort";
inline constexpr std::string_view HINT_FIND = "traži";
inline constexpr std::string_view HINT_MARKED = "označeni";
inline constexpr std::string_view HINT_ORDER = "narudžba";
inline constexpr std::string_view HINT_LOAD = "učitaj";

}  // namespace runtime::page_texts
