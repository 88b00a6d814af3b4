// The browser's columns, row texts and drawing. Rows are formatted once and drawn
// from their buffers; only BrowseReread touches the table for all N rows.
#include <algorithm>
#include <string>

#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/value_check.h"
#include "runtime/ui/browse_internal.h"
#include "runtime/ui/picture.h"
#include "runtime/values/code_page_chars.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

constexpr char kArrowUp = '\x18';
constexpr char kArrowDown = '\x19';
constexpr char kArrowRight = '\x1A';
constexpr char kArrowLeft = '\x1B';
constexpr char kBarTrack = '\xB2';  // ▓
constexpr char kBarThumb = '\xB0';  // ░
constexpr char kLine = '\xC4';      // ─
constexpr char kCross = '\xC5';     // ┼
constexpr char kRightTee = '\xB4';  // ┤
constexpr std::size_t kMaxHeadingName = 11;
// A zero byte inside a value the grid marks: a middle dot, so that it shows.
constexpr char kZeroByte = '\xFA';  // ·
// The marked cells' foreground: yellow, on the background of their row.
constexpr uint8_t kMarkForeground = 0x0E;

// Copies the bytes, so a column does not depend on the lifetime of the caller's specification
// texts.
RtString Owned(std::string_view text) { return RtString(text.begin(), text.end()); }

// The parts of "name;picture;heading;flag".
struct ColumnSpec {
  std::string_view name, picture, heading, flag;
};
// Cuts at the first semicolons; parts that are not there stay empty, and text after a fourth
// semicolon is dropped. "NAME;;Kunde;N" gives the name NAME, no picture, the heading Kunde and the
// flag N. The parts are views into `spec`.
ColumnSpec SplitSpec(std::string_view spec) {
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t semi = spec.find(';');
    parts[i] = spec.substr(0, semi);
    if (semi == std::string_view::npos) break;
    spec.remove_prefix(semi + 1);
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The column keeps a pointer to `field`, so the descriptor must stay in place as long as the
// column is used. The name is kept as it was specified, alias included, while an empty heading
// falls back to the field's own name.
void AddColumn(BrowseState& b, const FieldDesc& field, std::string_view name,
               std::string_view picture, std::string_view heading, bool editable) {
  BrowseColumn c;
  c.area = field.area;
  c.field = &field;
  c.name = Owned(name);
  c.picture = Owned(picture);
  c.heading = Owned(heading.empty() ? field.Name().substr(0, kMaxHeadingName) : heading);
  c.type = field.type;
  c.length = field.len;
  c.decimals = field.dec;
  c.offset = field.offset;
  c.editable = editable;
  b.columns.push_back(std::move(c));
}

// The column's display width, rewriting its picture where the grid is too narrow.
uint16_t ColumnWidth(BrowseColumn& c, int32_t grid) {
  // The starting width, before picture, grid and heading change it: a date takes eight cells
  // whatever its field length.
  int32_t w = c.type == 'D' ? 8 : c.length;
  std::string picture(c.picture.begin(), c.picture.end());
  if (!picture.empty()) {
    if (picture[0] != '@') {
      w = static_cast<int32_t>(picture.size());
    } else {
      // Functions end at the first blank and the template after it sets the width: "@! 999" gives
      // 6 - 2 - 1 = 3. A blank that comes after an M belongs to that function, so the field's
      // width stays.
      const std::size_t end = picture.find_first_of("Mm");
      const std::size_t blank = picture.find(' ');
      if (blank != std::string::npos && (end == std::string::npos || blank < end)) {
        w = static_cast<int32_t>(picture.size() - blank - 1);
      }
    }
  }
  bool scrolls = false;
  // Looks for an S function, whose number overrides the width found so far. The scan stops at a
  // blank or an M, since letters after these are no functions.
  if (const std::size_t at = picture.find('@'); at != std::string::npos) {
    for (std::size_t i = at + 1; i < picture.size(); ++i) {
      const char f = picture[i];
      if (f == ' ' || f == 'M' || f == 'm') break;
      if (f != 'S' && f != 's') continue;
      std::size_t digits_end = i + 1;
      while (digits_end < picture.size() && picture[digits_end] >= '0' &&
             picture[digits_end] <= '9') {
        ++digits_end;
      }
      // Capped after each digit, so a long row of digits cannot overflow: the largest step is
      // 99999 * 10 + 9.
      int32_t n = 0;
      for (std::size_t d = i + 1; d < digits_end; ++d)
        n = std::min(n * 10 + (picture[d] - '0'), 99999);
      // The picture is rewritten together with the width, so that both agree: with a grid of 78,
      // "@S200" becomes "@S78".
      if (n > grid) {
        picture.replace(i + 1, digits_end - i - 1, std::to_string(grid));
        n = grid;
      }
      w = n;
      scrolls = true;
      break;
    }
  }
  if (!scrolls && w > grid) {
    // A scroll function in front of the former picture: its functions follow the S
    // width directly, a template follows after a blank.
    std::string scrolled = "@S" + std::to_string(grid);
    // With a grid of 78, "@!" becomes "@S78!" and a long template "XXX..." becomes "@S78 XXX...".
    if (!picture.empty()) scrolled += picture[0] == '@' ? picture.substr(1) : " " + picture;
    picture = std::move(scrolled);
    w = grid;
  }
  c.picture = Owned(picture);
  // Cut before the heading can widen the column, so the text part never gets wider than the grid.
  if (static_cast<int32_t>(c.heading.size()) > grid)
    c.heading.resize(static_cast<std::size_t>(grid));
  w = std::max<int32_t>(w, static_cast<int32_t>(c.heading.size()));
  // One cell more for the separator: a field of 3 under a heading of 8 characters gives 9. The
  // width is therefore at least 1, which the users of width - 1 rely on.
  return static_cast<uint16_t>(w + 1);
}

// The two overloads let WriteFrom choose the window call by its character type.
void Write(uint16_t row, uint16_t col, std::string_view text, uint32_t count, uint8_t attribute) {
  WinWrite(row, col, text, count, attribute);
}
void Write(uint16_t row, uint16_t col, std::u32string_view text, uint32_t count,
           uint8_t attribute) {
  WinWriteChars(row, col, text, count, attribute);
}

// Writes `count` cells of `text` (code page 437 or characters) from position `from`,
// blanks past its end.
template <typename Char>
void WriteFrom(int32_t row, int32_t col, std::basic_string_view<Char> text, int32_t from,
               int32_t count, uint8_t attribute) {
  // substr throws for a start past the end, so such a start gives an empty part. Rows past the
  // table's end, whose text is empty, come out as blanks this way.
  const std::basic_string_view<Char> part = static_cast<std::size_t>(from) < text.size()
                                                ? text.substr(static_cast<std::size_t>(from))
                                                : std::basic_string_view<Char>();
  Write(static_cast<uint16_t>(row), static_cast<uint16_t>(col),
        part.substr(0, static_cast<std::size_t>(count)), static_cast<uint32_t>(count), attribute);
}

// The vertical thumb comes from the record pointer, so the work area must stand on the highlighted
// record. It shows the record number's share of the record count, not the place in an index order.
void DrawBars(BrowseState& b, uint8_t attribute) {
  const int32_t n = b.data_rows;
  const int32_t bar_col = b.right + 1;
  const int64_t p = DbRecNo();
  const int64_t r = std::max<int64_t>(DbRecCount(), 1);
  // Computed in tenths to round to the nearest cell; the last + 1 steps over the arrow. With 20
  // rows, record 50 of 100 gives 85 tenths, rounded to 9, so row 10. The last record gives 18,
  // just above the lower arrow.
  const int32_t vf = static_cast<int32_t>((p * (n - 3) * 10 / r + 5) / 10 + 1);
  for (int32_t i = 0; i < n; ++i) {
    // The arrows are tested first, so in a very low grid the thumb cannot replace them.
    char ch = i == 0 ? kArrowUp : i == n - 1 ? kArrowDown : i == vf ? kBarThumb : kBarTrack;
    WinPutCharAttr(static_cast<uint16_t>(b.FirstDataRow() + i), static_cast<uint16_t>(bar_col),
                   static_cast<uint8_t>(ch), attribute);
  }
  b.vertical_thumb = b.FirstDataRow() + vf;
  const int32_t w = b.grid_width;
  // Both arrows need a cell of their own; a narrower grid gets no horizontal bar and keeps its
  // former thumb position.
  if (w < 2) return;
  // The same rounding, from the current column's start: curx 100 of 200 in a grid of 78 gives 375
  // tenths, rounded to 38, so cell 39. Without columns the total is 0 and the division is avoided.
  const int32_t hf =
      b.total_width == 0
          ? 1
          : static_cast<int32_t>((int64_t{b.curx} * (w - 3) * 10 / b.total_width + 5) / 10 + 1);
  std::string bar(static_cast<std::size_t>(w), kBarTrack);
  bar.front() = kArrowLeft;
  bar.back() = kArrowRight;
  if (hf > 0 && hf < w - 1) bar[static_cast<std::size_t>(hf)] = kBarThumb;
  WinWrite(static_cast<uint16_t>(b.bottom + 1), static_cast<uint16_t>(b.left), bar,
           static_cast<uint32_t>(w), attribute);
  b.horizontal_thumb = b.left + hf;
}

}  // namespace

// Collects the columns first, then fixes their widths and builds the two heading lines. Columns,
// heading and separator are appended to, so `b` must come with them empty and with grid_width set.
// The list of all fields needs a current work area.
void BrowseBuildColumns(BrowseState& b, std::span<const std::string_view> specs) {
  WorkArea* area = DbCurrent();
  const bool all = specs.empty() || specs.front().empty();
  if (all) {
    for (const FieldDesc& f : area->fields) {
      if (f.type != 'M') AddColumn(b, f, f.Name(), {}, {}, true);
    }
  } else {
    for (std::string_view spec : specs) {
      if (spec.empty()) break;
      const ColumnSpec parts = SplitSpec(spec);
      WorkArea* place = nullptr;
      const std::string_view name = Trim(parts.name);
      const FieldDesc* field = DbFieldLookup(place, name);
      // A name that is no field is passed over without a message, so the browse can end up with
      // fewer columns or none.
      if (field == nullptr) continue;
      // Only the flag's first letter counts, in either case; any other flag leaves the column
      // editable.
      const bool read_only = !parts.flag.empty() && (parts.flag[0] == 'N' || parts.flag[0] == 'n');
      AddColumn(b, *field, name, parts.picture, parts.heading, !read_only);
    }
  }
  b.total_width = 0;
  // Heading, separator line and row texts all get exactly `width` cells per column. They are thus
  // all total_width long, and one scroll offset serves them all.
  for (BrowseColumn& c : b.columns) {
    c.width = ColumnWidth(c, b.grid_width);
    b.total_width += c.width;
    std::string heading(c.heading.begin(), c.heading.end());
    heading.resize(c.width - 1u, ' ');
    b.heading.append(heading.begin(), heading.end());
    b.heading += kBrowseSeparator;
    b.separator.append(c.width - 1u, kLine);
    b.separator += kCross;
  }
  // The last crossing meets the frame's right side, so it becomes a tee.
  if (!b.separator.empty()) b.separator.back() = kRightTee;
}

// Judges the record on which the column's own work area stands, which need not be the current
// area. Off a record there is no value to judge, so the cell counts as valid.
bool BrowseCellInvalid(const BrowseColumn& c) {
  if (c.area->bof || c.area->eof || !DbTypeChecked(c.type) || c.field == nullptr) return false;
  return !DbValueValid(c.type, DbFieldView(*c.field));
}

// Formats the record on which the work areas stand now; moving the pointer is the caller's part.
// Each cell has one of four sources: the raw bytes of an invalid value, a date, plain characters,
// or characters put through the picture.
void BrowseFillRow(const BrowseState& b, BrowseRow& row) {
  static const char32_t separator = CharsOf437(std::string_view(&kBrowseSeparator, 1))[0];
  static const char32_t zero_byte = CharsOf437(std::string_view(&kZeroByte, 1))[0];
  // Starting from blanks pads short values and leaves a cell empty when its area is off a record.
  row.text.assign(static_cast<std::size_t>(b.total_width), U' ');
  row.invalid.clear();
  std::u32string shown;
  std::size_t at = 0;
  for (std::size_t k = 0; k < b.columns.size(); ++k) {
    const BrowseColumn& c = b.columns[k];
    const std::size_t room = c.width - 1u;
    const bool off = c.area->bof || c.area->eof;
    shown.clear();
    if (BrowseCellInvalid(c)) {
      // The bytes as they are, not a number or date they are not; zero bytes as dots.
      const std::string_view bytes = DbFieldView(*c.field).substr(0, room);
      CpAppendChars(c.area->code_page, bytes, shown, room);
      for (std::size_t i = 0; i < shown.size() && i < bytes.size(); ++i) {
        if (bytes[i] == '\0') shown[i] = zero_byte;
      }
      // Columns are added in ascending order, which DrawMarks needs to sum up the widths in one
      // pass.
      row.invalid.push_back(static_cast<uint16_t>(k));
    } else if (c.type == 'D') {
      shown = CharsOf437(DateToChar(off ? std::string(kEmptyDate) : DbFieldGet(*c.field)));
    } else if (!off && c.picture.empty()) {
      // The field's characters, as many as the column has room for, straight into the
      // row; zero bytes (tables written by other tools pad with them) show as blanks.
      CpCopyChars(c.area->code_page, DbFieldView(*c.field), row.text.data() + at, room);
    } else if (!off) {
      CpAppendChars(c.area->code_page, DbFieldView(*c.field), shown, room);
      shown = PicTransformChars(shown, PicParse(std::string_view(c.picture)), c.area->code_page);
    }
    // Replaces as many characters as it puts in, at most `room`, so the row keeps its length and a
    // longer picture result is cut. After the direct copy above `shown` is empty and this changes
    // nothing.
    row.text.replace(at, std::min(shown.size(), room), shown, 0, room);
    // The separator takes the column's last cell: widths 9 and 4 put separators at 8 and 12.
    row.text[at + room] = separator;
    at += c.width;
  }
  row.deleted = !DbBof() && !DbEof() && DbDeleted();
  // On a shared table the row also keeps the record's raw bytes as they were when its text was
  // made.
  if (WorkArea* area = DbCurrent(); area != nullptr && DbShared(*area)) {
    const std::string_view bytes = DbRecordView(*area);
    row.record.assign(bytes.begin(), bytes.end());
  }
}

// Fills all rows so that the current record lands on row `cur`: it walks up `cur` records, then
// reads downwards. The pointer is back on that record at the end, as DrawBars needs it.
bool BrowseReread(BrowseState& b) {
  // A pointer off either end is first brought to the nearest record, so that there is one to build
  // the rows around.
  if (DbEof()) {
    DbGoTo(kDbBottom);
  } else if (DbBof()) {
    DbGoTo(kDbTop);
  }
  DbSkip(0);
  // Still at the beginning means there is no record to show; the rows are left as they were.
  if (DbBof()) return false;
  const int32_t current = static_cast<int32_t>(DbRecNo());
  for (int32_t i = 0; i < b.cur; ++i) {
    DbSkip(-1);
    // Fewer records above than rows: the first one moves to the top row and the highlight moves up
    // with its record. With cur 5 on the third record, the third step fails at i = 2, so cur
    // becomes 2.
    if (DbBof()) {
      DbGoTo(kDbTop);
      b.cur = i;
      break;
    }
  }
  for (BrowseRow& row : b.rows) {
    // A row past the end gets the number -1 and an empty text. Its deleted flag is not reset, so
    // BrowseDraw checks the number before showing the mark.
    if (DbEof()) {
      row.rec_no = -1;
      row.text.clear();
      continue;
    }
    BrowseFillRow(b, row);
    row.rec_no = static_cast<int32_t>(DbRecNo());
    DbSkip(1);
  }
  DbGoTo(current);
  return true;
}

// Draws the marked cells of `row` (at window row `y`) again in the mark's colour.
void DrawMarks(const BrowseState& b, const BrowseRow& row, int32_t y, uint8_t attribute) {
  // The high four bits are the background and stay: 0x70 becomes 0x7E.
  const auto mark = static_cast<uint8_t>((attribute & 0xF0) | kMarkForeground);
  int32_t start = 0;
  std::size_t k = 0;
  // `k` and `start` carry on from one marked column to the next, so the widths are summed only
  // once per row.
  for (const uint16_t column : row.invalid) {
    for (; k < column; ++k) start += b.columns[k].width;
    // Clips the cell to the visible part, leaving out its separator. A cell starting at 16 with
    // width 8, scrolled by 20, is marked from 20 to 23, the grid's first three cells. A cell
    // wholly outside gives an empty range.
    const int32_t from = std::max(start, b.scroll);
    const int32_t to = std::min(start + b.columns[column].width - 1, b.scroll + b.grid_width);
    if (from < to) {
      WriteFrom<char32_t>(y, b.left + from - b.scroll, row.text, from, to - from, mark);
    }
  }
}

// Draws from the buffers; only the bar asks the table, for record number and count. BrowseReread
// must have filled the rows before, and `b.rows` must hold at least data_rows entries.
void BrowseDraw(BrowseState& b) {
  const Window* w = WinCurrent();
  const uint8_t standard = w->colors.standard;
  for (int32_t i = 0; i < b.data_rows; ++i) {
    const BrowseRow& row = b.rows[static_cast<std::size_t>(i)];
    const uint8_t attribute = i == b.cur ? w->colors.enhanced : standard;
    WriteFrom<char32_t>(b.FirstDataRow() + i, b.left, row.text, b.scroll, b.grid_width,
                        attribute);
    DrawMarks(b, row, b.FirstDataRow() + i, attribute);
    // A record marked deleted goes with the next pack: the frame beside it says so.
    WinPutCharAttr(static_cast<uint16_t>(b.FirstDataRow() + i), static_cast<uint16_t>(b.left - 1),
                   static_cast<uint8_t>(row.deleted && row.rec_no != -1 ? kBrowseDeletedMark
                                                                        : kBrowseSeparator),
                   standard);
  }
  WriteFrom<char>(b.top, b.left, b.heading, b.scroll, b.grid_width, standard);
  WriteFrom<char>(b.top + 1, b.left, b.separator, b.scroll, b.grid_width, standard);
  DrawBars(b, standard);
  // The window's cursor, not only the screen's: a hot key puts it back where it was.
  WinSetPos(static_cast<uint16_t>(b.FirstDataRow() + b.cur),
            static_cast<uint32_t>(b.left + b.curx - b.scroll));
}

// Changes only the position; the caller has to draw. Here and in BrowseColumnRight, curx stays the
// sum of the widths before the current column, and scroll the sum of those before leftmost.
bool BrowseColumnLeft(BrowseState& b) {
  if (b.current == 0 || b.columns.empty()) return false;
  const std::size_t left = b.current;
  --b.current;
  const int32_t width = b.columns[b.current].width;
  b.curx -= width;
  // Only a step left from the first visible column leaves the grid; the new column then becomes
  // the first visible one.
  if (left == b.leftmost) {
    b.leftmost = b.current;
    b.scroll -= width;
  }
  return true;
}

bool BrowseColumnRight(BrowseState& b) {
  if (b.columns.empty() || b.current + 1 >= b.columns.size()) return false;
  // The width of the column being left is added, so this must come before the index moves.
  b.curx += b.columns[b.current].width;
  ++b.current;
  // Hides whole columns on the left until the new one fits. With three columns of 30 in a grid of
  // 78, the step to the third gives 90 > 78, so scroll becomes 30. A column of grid width plus
  // separator never fits; the second condition stops the loop once it is the first visible one.
  while (b.curx + b.columns[b.current].width > b.scroll + b.grid_width && b.leftmost < b.current) {
    b.scroll += b.columns[b.leftmost].width;
    ++b.leftmost;
  }
  return true;
}

}  // namespace zemlak
