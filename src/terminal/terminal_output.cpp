#include "terminal/terminal_output.hpp"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "text/cp437.hpp"

namespace terminal {

using runtime::Cell;
using runtime::CellRun;
using runtime::GapCost;
using runtime::LinePiece;
using runtime::makeAttr;
using runtime::Screen;
using runtime::SCREEN_COLUMNS;
namespace {

// Console colours are numbered the PC way (1 blue, 4 red); terminals number them the ANSI way.
constexpr std::array<int, 8> ANSI_COLOURS = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The grid's commonest blank: what a cleared screen is taken to hold where the terminal
// erases in the current colours.
constexpr Cell CLEARED_CELL{' ', makeAttr(7, 0)};

// Drops the padding a terminfo string may ask for ("$<2>"): delays for terminals at low
// speeds, which a pseudo-terminal or a console never needs, and which are not bytes to send.
std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p + 2, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) {
        return {};
    }
    return withoutPadding(value);
}

std::string withParameters(const std::string& format, std::initializer_list<int> values) {
    if (format.empty()) {
        return {};
    }
    const auto* it = values.begin();
    const char* text = nullptr;
    switch (values.size()) {
        case 1:
            text = tiparm(format.c_str(), it[0]);
            break;
        case 2:
            text = tiparm(format.c_str(), it[0], it[1]);
            break;
        default:
            break;
    }
    return text != nullptr ? withoutPadding(text) : std::string{};
}

chtype linePieceAcs(LinePiece piece) {
    switch (piece) {
        case LinePiece::UpperLeftCorner:
            return ACS_ULCORNER;
        case LinePiece::UpperRightCorner:
            return ACS_URCORNER;
        case LinePiece::LowerLeftCorner:
            return ACS_LLCORNER;
        case LinePiece::LowerRightCorner:
            return ACS_LRCORNER;
        case LinePiece::Horizontal:
            return ACS_HLINE;
        case LinePiece::Vertical:
            return ACS_VLINE;
        case LinePiece::TeeRight:
            return ACS_LTEE;
        case LinePiece::TeeLeft:
            return ACS_RTEE;
        case LinePiece::TeeDown:
            return ACS_TTEE;
        case LinePiece::TeeUp:
            return ACS_BTEE;
        case LinePiece::Cross:
            return ACS_PLUS;
        case LinePiece::Shade:
            return ACS_CKBOARD;
        case LinePiece::Block:
            return ACS_BLOCK;
        case LinePiece::None:
            break;
    }
    return ' ';
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const std::string& shortest(std::initializer_list<const std::string*> options) {
    const std::string* best = nullptr;
    for (const std::string* option : options) {
        if (!option->empty() && (best == nullptr || option->size() < best->size())) {
            best = option;
        }
    }
    static const std::string none;
    return best != nullptr ? *best : none;
}

}  // namespace

FrameWriter::FrameWriter(bool utf8, ColourMode colours, int fd)
    : utf8_(utf8), colours_(colours), fd_(fd) {
    Codes& c = codes_;
    c.cup = capability("cup");
    c.hpa = capability("hpa");
    c.vpa = capability("vpa");
    c.cuf = capability("cuf");
    c.cuf1 = capability("cuf1");
    c.cub1 = capability("cub1");
    c.cud = capability("cud");
    c.cud1 = capability("cud1");
    c.cuu = capability("cuu");
    c.cr = capability("cr");
    c.home = capability("home");
    c.sgr0 = capability("sgr0");
    c.bold = capability("bold");
    c.rev = capability("rev");
    c.setaf = capability("setaf");
    c.setab = capability("setab");
    c.smacs = capability("smacs");
    c.rmacs = capability("rmacs");
    c.ech = capability("ech");
    c.el = capability("el");
    c.clear = capability("clear");
    c.civis = capability("civis");
    c.cnorm = capability("cnorm");
    c.backColourErase = tigetflag("bce") > 0;
    c.scrollsAtLastCell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    // Colours are sent the ANSI way only; a terminal that has them some older way alone is
    // driven as one without, in reverse and bold.
    if (c.setaf.empty() || c.setab.empty()) {
        colours_ = ColourMode::None;
    }

    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        std::string& glyph = glyphs_[byte];
        const LinePiece piece = runtime::cp437LinePiece(byte);
        if (utf8_) {
            const char ch = static_cast<char>(byte);
            runtime::cp437ToUtf8(std::string_view(&ch, 1), glyph, runtime::Cp437Form::Glyph);
        } else if (piece != LinePiece::None) {
            const chtype acs = linePieceAcs(piece);
            glyph = static_cast<char>(acs & A_CHARTEXT);
            fromLineSet_[byte] = (acs & A_ALTCHARSET) != 0 && !codes_.smacs.empty();
        } else {
            glyph = runtime::cp437ToAscii(byte);
        }
        // A gap is never sent through a switch of the line set.
        gaps_.glyphBytes[byte] = static_cast<std::uint8_t>(fromLineSet_[byte] ? 255 : glyph.size());
    }
    const std::string forward = withParameters(c.cuf, {8});
    const std::string column = withParameters(c.hpa, {40});
    const std::string address = withParameters(c.cup, {10, 40});
    gaps_.moveBytes = static_cast<int>(shortest({&forward, &column, &address}).size());
}

FrameWriter::Rendition FrameWriter::renditionOf(std::uint8_t attr) const {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    Rendition r;
    switch (colours_) {
        case ColourMode::Sixteen:
            r.foreground = ANSI_COLOURS[static_cast<std::size_t>(fg & 7)] + (fg & 8);
            r.background = ANSI_COLOURS[static_cast<std::size_t>(bg)];
            break;
        case ColourMode::Eight:
            r.foreground = ANSI_COLOURS[static_cast<std::size_t>(fg & 7)];
            r.background = ANSI_COLOURS[static_cast<std::size_t>(bg)];
            r.bold = (fg & 8) != 0;
            break;
        case ColourMode::None:
            r.reverse = bg != 0;
            r.bold = (fg & 8) != 0;
            break;
    }
    return r;
}

// Whether an erase leaves blanks that look as written in `attr`. With colours, only where the
// terminal erases in the current background. Without them an erase leaves plain blanks,
// never reverse video, so the blanks of a bar are written as blanks.
bool FrameWriter::erasesAs(std::uint8_t attr) const {
    if (colours_ == ColourMode::None) {
        return !renditionOf(attr).reverse;
    }
    return codes_.backColourErase;
}

void FrameWriter::setRendition(std::uint8_t attr) {
    const Rendition want = renditionOf(attr);
    if (renditionKnown_ && rendition_ == want) {
        return;
    }
    // Attributes are only ever turned off all together, colours with them.
    if (!renditionKnown_ || (rendition_.bold && !want.bold) ||
        (rendition_.reverse && !want.reverse)) {
        out_ += codes_.sgr0;
        rendition_ = Rendition{};
        renditionKnown_ = true;
        const bool leavesLineSet =
            !codes_.rmacs.empty() && codes_.sgr0.find(codes_.rmacs) != std::string::npos;
        lineSet_ = leavesLineSet ? LineSet::Off : LineSet::Unknown;
    }
    if (want.bold && !rendition_.bold) {
        out_ += codes_.bold;
    }
    if (want.reverse && !rendition_.reverse) {
        out_ += codes_.rev;
    }
    if (want.foreground != rendition_.foreground && want.foreground >= 0) {
        out_ += withParameters(codes_.setaf, {want.foreground});
    }
    if (want.background != rendition_.background && want.background >= 0) {
        out_ += withParameters(codes_.setab, {want.background});
    }
    rendition_ = want;
}

void FrameWriter::setLineSet(bool on) {
    if (utf8_) {
        return;
    }
    const LineSet want = on ? LineSet::On : LineSet::Off;
    if (lineSet_ != want) {
        out_ += on ? codes_.smacs : codes_.rmacs;
        lineSet_ = want;
    }
}

// The fewest bytes from the known cursor to (row, column), 0-based: an absolute address,
// or a row move (line feeds, a row address, a count up or down) then a column move
// (carriage return, backspaces, a column address, a count forward).
std::string FrameWriter::cheapestMove(int row, int column) const {
    const Codes& c = codes_;
    std::string best = withParameters(c.cup, {row, column});
    if (row == 0 && column == 0 && !c.home.empty() && c.home.size() < best.size()) {
        best = c.home;
    }
    if (!cursorKnown_) {
        return best;
    }
    std::string vertical;
    const int down = row - cursorRow_;
    if (down != 0) {
        const std::string address = withParameters(c.vpa, {row});
        const std::string count = withParameters(down > 0 ? c.cud : c.cuu, {std::abs(down)});
        // A line feed moves straight down: the terminal does not add a carriage return.
        const std::string feeds =
            down > 0 && down <= 4 && c.cud1 == "\n" ? repeated("\n", down) : std::string{};
        vertical = shortest({&address, &count, &feeds});
        if (vertical.empty()) {
            return best;
        }
    }
    std::string horizontal;
    const int right = column - cursorColumn_;
    if (right != 0) {
        const std::string address = withParameters(c.hpa, {column});
        const std::string count = right > 0 ? withParameters(c.cuf, {right}) : std::string{};
        const std::string steps = right > 0 && right <= 4    ? repeated(c.cuf1, right)
                                  : right < 0 && right >= -4 ? repeated(c.cub1, -right)
                                                             : std::string{};
        std::string fromLeft;
        if (!c.cr.empty() && column == 0) {
            fromLeft = c.cr;
        } else if (!c.cr.empty()) {
            const std::string ahead = withParameters(c.cuf, {column});
            const std::string& rest = shortest({&address, &ahead});
            fromLeft = rest.empty() ? std::string{} : c.cr + rest;
        }
        horizontal = shortest({&address, &count, &steps, &fromLeft});
        if (horizontal.empty()) {
            return best;
        }
    }
    if (vertical.size() + horizontal.size() < best.size()) {
        return vertical + horizontal;
    }
    return best;
}

void FrameWriter::moveTo(int row, int column) {
    if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) {
        return;
    }
    out_ += cheapestMove(row, column);
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
}

// Writes one run; a stretch of blanks in one colour goes as an erase where that is shorter,
// and blanks that reach the end of the row as an erase to its end, which also covers what
// the row's later runs would have written (`erasedFrom`, 1-based; 0 when nothing is).
void FrameWriter::writeRun(const Screen& screen, const CellRun& run, int lastRow, int& erasedFrom) {
    const int y = run.row;
    const int end = run.column + run.length;
    int x = run.column;
    moveTo(y - 1, x - 1);
    while (x < end) {
        const Cell& cell = screen.at(x, y);
        if (glyphs_[cell.ch] == " " && erasesAs(cell.attr)) {
            int blanksEnd = x;
            while (blanksEnd <= SCREEN_COLUMNS && screen.at(blanksEnd, y).attr == cell.attr &&
                   glyphs_[screen.at(blanksEnd, y).ch] == " ") {
                ++blanksEnd;
            }
            const int stop = std::min(blanksEnd, end);
            const int count = stop - x;
            if (blanksEnd > SCREEN_COLUMNS && !codes_.el.empty() &&
                static_cast<int>(codes_.el.size()) < SCREEN_COLUMNS + 1 - x) {
                setRendition(cell.attr);
                out_ += codes_.el;
                erasedFrom = x;
                return;
            }
            const std::string erase = withParameters(codes_.ech, {count});
            if (!erase.empty()) {
                const std::string skip = stop < end ? cheapestMove(y - 1, stop - 1) : std::string{};
                if (static_cast<int>(erase.size() + skip.size()) < count) {
                    setRendition(cell.attr);
                    out_ += erase;
                    x = stop;
                    if (x < end) {
                        moveTo(y - 1, x - 1);
                    }
                    continue;
                }
            }
        }
        if (codes_.scrollsAtLastCell && y == lastRow && x == SCREEN_COLUMNS) {
            // The one cell such a terminal cannot show without scrolling stays as it was.
            return;
        }
        setRendition(cell.attr);
        setLineSet(fromLineSet_[cell.ch]);
        out_ += glyphs_[cell.ch];
        // Past the last column the terminal waits to wrap; where it stands then is its own.
        cursorColumn_ = x;
        cursorKnown_ = x < SCREEN_COLUMNS;
        ++x;
    }
}

void FrameWriter::present(const Screen& screen, int rows, bool cursorShown) {
    std::vector<CellRun> runs;
    if (!shownKnown_) {
        if (!codes_.clear.empty()) {
            setRendition(CLEARED_CELL.attr);
            out_ += codes_.clear;
            cursorKnown_ = true;
            cursorRow_ = 0;
            cursorColumn_ = 0;
        }
        if (!codes_.clear.empty() && erasesAs(CLEARED_CELL.attr)) {
            Screen cleared;
            cleared.cells.fill(CLEARED_CELL);
            runs = runtime::changedRuns(cleared, screen, rows, gaps_);
        } else {
            runs = runtime::wholeRows(rows);
        }
    } else {
        runs = runtime::changedRuns(shown_, screen, rows, gaps_);
    }
    int erasedRow = 0;
    int erasedFrom = 0;
    for (const CellRun& run : runs) {
        if (run.row != erasedRow) {
            erasedRow = run.row;
            erasedFrom = 0;
        }
        if (erasedFrom == 0 || run.column < erasedFrom) {
            writeRun(screen, run, rows, erasedFrom);
        }
    }
    if (cursorShown) {
        moveTo(screen.cursorY - 1, screen.cursorX - 1);
        if (cursorHidden_ != 0) {
            out_ += codes_.cnorm;
            cursorHidden_ = 0;
        }
    } else if (cursorHidden_ != 1) {
        out_ += codes_.civis;
        cursorHidden_ = 1;
    }
    shown_ = screen;
    shownKnown_ = true;
    handedBack_ = false;
    send();
}

void FrameWriter::handBack(int row, int column) {
    if (handedBack_) {
        return;
    }
    if (!renditionKnown_ || !(rendition_ == Rendition{})) {
        out_ += codes_.sgr0;
    }
    setLineSet(false);
    if (cursorHidden_ != 0) {
        out_ += codes_.cnorm;
    }
    moveTo(row, column);
    send();
    shownKnown_ = false;
    renditionKnown_ = false;
    lineSet_ = LineSet::Unknown;
    cursorKnown_ = false;
    cursorHidden_ = -1;
    handedBack_ = true;
}

// One write a frame where the terminal takes it whole; the rest follows as it drains.
void FrameWriter::send() {
    std::size_t done = 0;
    while (done < out_.size()) {
        const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out_.clear();
}

}  // namespace terminal
